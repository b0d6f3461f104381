/*
 * Computes averages, medians, extremes, smoothing and spread over lists of numbers, and limits,
 * angles and point distances for single values. Much of the list work sits in templates in the
 * unnamed namespace, to which the public overloads forward, so a change there reaches several
 * element types at once. The functions share no state. Empty input is allowed: averages and
 * medians give 0, while minmax leaves its outputs alone.
 */
#include "core/numeric/NumericFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Adds up in the element type itself, so a float list is summed in single precision.
template <typename Container>
auto averageOf(const Container& values) -> typename Container::value_type
{
    using T = typename Container::value_type;
    if (values.empty())
        return T(0);
    if (values.size() == 1)
        return values.front();
    T total = T(0);
    for (const T v : values)
        total += v;
    return total / T(values.size());
}

// Ordering with NaN after every number, so sorting stays well defined.
template <typename T>
bool lessNanLast(T a, T b)
{
    // A plain "<" with NaN in the list breaks the ordering std::sort requires, which is undefined
    // behaviour. Integer types skip these tests at compile time.
    if constexpr (std::numeric_limits<T>::has_quiet_NaN) {
        if (std::isnan(a))
            return false;
        if (std::isnan(b))
            return true;
    }
    return a < b;
}

// Sorts the container it is given, so the caller's order is lost. NaN values count towards n: {3,
// NaN, 1} becomes {1, 3, NaN} and gives 3.
template <typename T, typename Container>
T medianOf(Container& values)
{
    const auto n = values.size();
    if (n == 0)
        return T(0);
    std::sort(values.begin(), values.end(), lessNanLast<T>);
    if (n % 2 == 1)
        return values[n / 2];
    // For {4, 1, 3, 2} the middle pair is 2 and 3: integers give 5 / 2 = 2, floating types 2.5.
    // The 64-bit sum keeps two large ints from overflowing.
    if constexpr (std::is_integral_v<T>)
        return T((qint64(values[n / 2 - 1]) + values[n / 2]) / 2);
    else
        return (values[n / 2 - 1] + values[n / 2]) / T(2);
}

// Leaves min and max untouched for an empty container, so callers must set them beforehand.
// Comparisons with NaN are false, so a NaN after the first value is passed over, while one in
// first place stays in both.
template <typename T, typename Container>
void minmaxOf(const Container& values, T& min, T& max)
{
    if (values.empty())
        return;
    min = values.front();
    max = values.front();
    for (const T v : values) {
        if (v < min)
            min = v;
        if (v > max)
            max = v;
    }
}

// Forward moving mean: element i averages the values from i to i + window - 1. {1, 2, 3, 4, 5}
// with a window of 3 gives 2, 3, 4 and then 4, 4. A window of 1 or less, or as long as the list,
// returns the list unchanged.
template <typename T>
QList<T> smoothen(const QList<T>& values, int window)
{
    const qsizetype n = values.size();
    if (window <= 1 || window >= n)
        return values;
    QList<T> result;
    result.reserve(n);
    T mean = T(0);
    // Each window is summed afresh, which costs n times window steps but keeps rounding errors
    // from building up along the list.
    for (qsizetype i = 0; i + window <= n; ++i) {
        if constexpr (std::is_integral_v<T>) {
            qint64 total = 0;
            for (qsizetype k = i; k < i + window; ++k)
                total += values[k];
            mean = T(total / window);
        } else {
            T total = T(0);
            for (qsizetype k = i; k < i + window; ++k)
                total += values[k];
            mean = total / T(window);
        }
        result.append(mean);
    }
    // The last places have no full window; repeating the last mean keeps the result as long as the
    // input.
    while (result.size() < n)
        result.append(mean);
    return result;
}

// The lower bound is tested first, so with swapped bounds a value below min gives min: 5 between
// 10 and 0 gives 10. A NaN value passes through.
template <typename T>
T clamp(T value, T min, T max)
{
    if (value < min)
        return min;
    if (value > max)
        return max;
    return value;
}

// Sample variance, divided by n - 1: {2, 4, 6} has mean 4, squares 4 + 0 + 4 = 8, variance 4 and
// deviation 2. That divisor is 0 for one value, so the caller supplies varianceOfOne. An empty
// list gives 0 for all three, and a null pointer skips that output.
template <typename T>
void meanVarianceDeviation(const QList<T>& values, T* mean, T* variance, T* deviation,
                           T varianceOfOne)
{
    T m = 0;
    T var = 0;
    const qsizetype n = values.size();
    if (n > 0) {
        for (const T v : values)
            m += v;
        m /= T(n);
        T squares = 0;
        for (const T v : values)
            squares += (v - m) * (v - m);
        var = n > 1 ? squares / T(n - 1) : varianceOfOne;
    }
    if (mean)
        *mean = m;
    if (variance)
        *variance = var;
    if (deviation)
        *deviation = std::sqrt(var);
}

// Beyond this magnitude adding 360 no longer moves a double reliably.
constexpr double angleMagnitudeLimit = 1e15;

} // namespace

int average(const QList<int>& values)
{
    if (values.isEmpty())
        return 0;
    // A 64-bit sum gives the same result as a 32-bit one wherever that does not overflow.
    qint64 total = 0;
    for (const int v : values)
        total += v;
    // Integer division drops the fraction towards zero: {1, 2} gives 1 and {-1, -2} gives -1.
    return int(total / values.size());
}

float average(const QList<float>& values) { return averageOf(values); }
float average(const std::vector<float>& values) { return averageOf(values); }
double average(const QList<double>& values) { return averageOf(values); }
double average(const std::vector<double>& values) { return averageOf(values); }

double sum(const QList<double>& values)
{
    double total = 0;
    for (const double v : values)
        total += v;
    return total;
}

QList<float> convertVectorDoubleToFloat(const QList<double>& values)
{
    return QList<float>(values.cbegin(), values.cend());
}

QList<double> convertVectorFloatToDouble(const QList<float>& values)
{
    return QList<double>(values.cbegin(), values.cend());
}

std::vector<float> stdVectorDoubleToFloat(const std::vector<double>& values)
{
    return std::vector<float>(values.begin(), values.end());
}

void multiplyVectorInplace(QList<float>& values, float factor)
{
    for (float& v : values)
        v *= factor;
}

void multiplyVectorInplace(QList<double>& values, double factor)
{
    for (double& v : values)
        v *= factor;
}

QList<float> multiplyVector(const QList<float>& values, float factor)
{
    // The copy shares its data with the input until the first write detaches it, so the caller's
    // list keeps its values.
    QList<float> result = values;
    multiplyVectorInplace(result, factor);
    return result;
}

QList<double> multiplyVector(const QList<double>& values, double factor)
{
    QList<double> result = values;
    multiplyVectorInplace(result, factor);
    return result;
}

float median(QList<float> values) { return medianOf<float>(values); }
// Sorts the caller's own list and saves a copy; the median overloads take theirs by value and
// leave the original order alone.
float medianSorting(QList<float>& values) { return medianOf<float>(values); }
double median(QList<double> values) { return medianOf<double>(values); }
int median(QList<int> values) { return medianOf<int>(values); }
float median(std::vector<float> values) { return medianOf<float>(values); }
double median(std::vector<double> values) { return medianOf<double>(values); }

// Median of the elements from center - halfWidth to center + halfWidth, or 0 when that window does
// not fit. In a list of 5, center 2 and halfWidth 1 take indexes 1 to 3, while center 4 fails
// because 4 + 1 >= 5.
double medianParams(const QList<double>& list, uint center, uint halfWidth)
{
    // The first test keeps the unsigned subtraction below from wrapping; the 64-bit sum keeps the
    // second from doing so.
    if (halfWidth > center || qint64(center) + halfWidth >= list.size())
        return 0;
    return median(list.mid(center - halfWidth, 2 * qsizetype(halfWidth) + 1));
}

// A single value has variance and deviation 0 here, unlike in the float form.
void m_d_cko(const QList<double>& values, double* mean, double* variance, double* deviation)
{
    meanVarianceDeviation(values, mean, variance, deviation, 0.0);
}

void m_d_cko(const QList<float>& values, float* mean, float* variance, float* deviation)
{
    // The single-precision form reports the missing sample variance of one value as NaN.
    meanVarianceDeviation(values, mean, variance, deviation,
                          std::numeric_limits<float>::quiet_NaN());
}

void minmax(const QList<int>& values, int& min, int& max) { minmaxOf(values, min, max); }
void minmax(const QList<float>& values, float& min, float& max) { minmaxOf(values, min, max); }
void minmax(const QList<double>& values, double& min, double& max)
{
    minmaxOf(values, min, max);
}
void minmax(const std::vector<int>& values, int& min, int& max) { minmaxOf(values, min, max); }
void minmax(const std::vector<float>& values, float& min, float& max)
{
    minmaxOf(values, min, max);
}
void minmax(const std::vector<double>& values, double& min, double& max)
{
    minmaxOf(values, min, max);
}

QList<int> smoothenVector(const QList<int>& values, int window) { return smoothen(values, window); }
QList<float> smoothenVector(const QList<float>& values, int window)
{
    return smoothen(values, window);
}
QList<double> smoothenVector(const QList<double>& values, int window)
{
    return smoothen(values, window);
}

// cropToMinMax and limit do the same; both forward to clamp.
int cropToMinMax(int value, int min, int max) { return clamp(value, min, max); }
double cropToMinMax(double value, double min, double max) { return clamp(value, min, max); }
int limit(int value, int min, int max) { return clamp(value, min, max); }
double limit(double value, double min, double max) { return clamp(value, min, max); }
float limit(float value, float min, float max) { return clamp(value, min, max); }

// Shifts the angle by whole turns into low..high, both ends included, so 180 and -180 each stay as
// they are in limitAngle180. The range must span at least 360 degrees: in 0 to 90, an angle of 100
// would end at -260.
double limitAngle(double angle, double low, double high)
{
    // Only the bounds have a size limit, as a huge angle is folded below. Near a huge bound,
    // adding 360 could round away and leave a loop without progress.
    if (!std::isfinite(angle) || !std::isfinite(low) || !std::isfinite(high)
        || std::abs(low) > angleMagnitudeLimit || std::abs(high) > angleMagnitudeLimit)
        return std::numeric_limits<double>::quiet_NaN();
    // Far-off angles are folded first (fmod is exact), so the loops below stay short.
    const double reach = std::max(std::abs(low), std::abs(high)) + 720.0;
    // For -180 to 180 the reach is 900: 1000 is folded to 280, and the last loop then makes it
    // -80.
    if (std::abs(angle) > reach)
        angle = std::fmod(angle, 360.0);
    // Matters for bounds far from zero. Taking one turn less than fits leaves the final one or two
    // steps to the loop, so the jump does not overshoot.
    if (low - angle > 720.0)
        angle += std::floor((low - angle) / 360.0 - 1.0) * 360.0;
    while (low > angle)
        angle += 360.0;
    if (angle - high > 720.0)
        angle -= std::floor((angle - high) / 360.0 - 1.0) * 360.0;
    while (angle > high)
        angle -= 360.0;
    return angle;
}

double limitAngle180(double degrees)
{
    return limitAngle(degrees, -180.0, 180.0);
}

double limitAngle360(double degrees)
{
    return limitAngle(degrees, 0.0, 360.0);
}

// Rounds down, not to the nearest: with one decimal 2.75 gives 2.7 and -2.75 gives -2.8. decimals
// is held to 0..10, and a value whose scaling overflows, such as 1e300 with ten decimals, comes
// back unchanged.
double roundTo(double value, int decimals)
{
    const int d = std::clamp(decimals, 0, 10);
    const double f = std::pow(10.0, d);
    const double scaled = std::floor(value * f);
    if (!std::isfinite(scaled))
        return value;
    return scaled / f;
}

float roundTo(float value, int decimals)
{
    return float(roundTo(double(value), decimals));
}

double powerInt(double x, uint n)
{
    double result = x;
    for (uint i = 1; i < n; ++i)
        result *= x;
    return result;
}

QPoint deltaPoint(const QPoint& a, const QPoint& b)
{
    return a - b;
}

double distance(const QPoint& a, const QPoint& b)
{
    // Two int coordinates can lie further apart than an int can hold, so the differences are taken
    // in 64 bits.
    const qint64 dx = qint64(a.x()) - b.x();
    const qint64 dy = qint64(a.y()) - b.y();
    return std::sqrt(double(dx * dx + dy * dy));
}

double distanceX(const QPoint& a, const QPoint& b)
{
    return std::abs(double(a.x()) - double(b.x()));
}

double distanceY(const QPoint& a, const QPoint& b)
{
    return std::abs(double(a.y()) - double(b.y()));
}

// Halves are cut towards zero: x of 0 and 1 gives 0, and -3 and 0 give -1.
QPoint middlePoint(const QPoint& a, const QPoint& b)
{
    return QPoint(int((qint64(a.x()) + b.x()) / 2), int((qint64(a.y()) + b.y()) / 2));
}

// Mean position of the points, cut towards zero; an empty list gives the point (0, 0).
QPoint middlePoint(const QList<QPoint>& points)
{
    if (points.isEmpty())
        return QPoint();
    double x = 0;
    double y = 0;
    for (const QPoint& p : points) {
        x += p.x();
        y += p.y();
    }
    const double n = double(points.size());
    return QPoint(int(x / n), int(y / n));
}
