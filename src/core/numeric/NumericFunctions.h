#pragma once

#include <QList>
#include <QPoint>

#include <vector>

// Small numeric helpers for signal handling and drawing. Sums run in the element type and in
// list order; empty inputs give 0 instead of dividing by zero.

// Averages, sums and conversions.
int average(const QList<int>& values);
float average(const QList<float>& values);
float average(const std::vector<float>& values);
double average(const QList<double>& values);
double average(const std::vector<double>& values);
double sum(const QList<double>& values);
QList<float> convertVectorDoubleToFloat(const QList<double>& values);
QList<double> convertVectorFloatToDouble(const QList<float>& values);
std::vector<float> stdVectorDoubleToFloat(const std::vector<double>& values);
void multiplyVectorInplace(QList<float>& values, float factor);
void multiplyVectorInplace(QList<double>& values, double factor);
QList<float> multiplyVector(const QList<float>& values, float factor);
QList<double> multiplyVector(const QList<double>& values, double factor);

// Medians, spread and extremes. Medians sort a copy; NaN values sort after all numbers.
// Empty inputs give 0.
float median(QList<float> values);
double median(QList<double> values);
int median(QList<int> values);
float median(std::vector<float> values);
double median(std::vector<double> values);
// The same sorting values in place, for a caller that keeps the array from call to call.
float medianSorting(QList<float>& values);
// Median of list[center - halfWidth] .. list[center + halfWidth]; 0 when that window
// does not lie inside the list.
double medianParams(const QList<double>& list, uint center, uint halfWidth);
// Mean, sample variance (n - 1) and standard deviation; a null pointer skips an output.
void m_d_cko(const QList<double>& values, double* mean, double* variance, double* deviation);
// As above in single precision, except that one value gives NaN variance and deviation.
void m_d_cko(const QList<float>& values, float* mean, float* variance, float* deviation);
// Empty input leaves min and max untouched.
void minmax(const QList<int>& values, int& min, int& max);
void minmax(const QList<float>& values, float& min, float& max);
void minmax(const QList<double>& values, double& min, double& max);
void minmax(const std::vector<int>& values, int& min, int& max);
void minmax(const std::vector<float>& values, float& min, float& max);
void minmax(const std::vector<double>& values, double& min, double& max);

// Forward moving average over window items; the tail repeats the last mean so the result
// keeps the input's length. window <= 1 or >= length returns the input unchanged.
QList<int> smoothenVector(const QList<int>& values, int window);
QList<float> smoothenVector(const QList<float>& values, int window);
QList<double> smoothenVector(const QList<double>& values, int window);

// Clamping: min when below min, else max when above max, else the value (min tested first).
int cropToMinMax(int value, int min, int max);
double cropToMinMax(double value, double min, double max);
int limit(int value, int min, int max);
double limit(double value, double min, double max);
float limit(float value, float min, float max);

// Angles in degrees. Non-finite input gives NaN.
double limitAngle180(double degrees);
double limitAngle360(double degrees);
// Adds 360 while below low, then subtracts 360 while above high.
double limitAngle(double angle, double low, double high);

// Rounds down (toward minus infinity) to decimals clamped to 0 .. 10.
double roundTo(double value, int decimals);
float roundTo(float value, int decimals);
// x^n for n >= 2; n = 0 and n = 1 both give x.
double powerInt(double x, uint n);

// Points.
QPoint deltaPoint(const QPoint& a, const QPoint& b);
double distance(const QPoint& a, const QPoint& b);
double distanceX(const QPoint& a, const QPoint& b);
double distanceY(const QPoint& a, const QPoint& b);
// Integer division toward zero per coordinate.
QPoint middlePoint(const QPoint& a, const QPoint& b);
// Mean of the points truncated toward zero; (0, 0) for an empty list. Also serves NList.
QPoint middlePoint(const QList<QPoint>& points);
