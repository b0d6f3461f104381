#pragma once

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVariant>

// Small text builders and parsers used all over the program. Stateless apart from the
// system decimal separator and the transliteration table, both made once per process.
namespace TextHelper {

// Time stamps and file-name parts.
// "yyyy.MM.dd-hh.mm.ss[.zzz]"; an invalid date-time means "now".
QString DateTimeFileString(QDateTime dateTime = QDateTime(), bool withMilliseconds = true);
QString FileName(QString path);
QString FileExtension(QString path);
// "mm:ss[.zzz]", with "hh:" in front once the duration reaches an hour.
QString TimeToText(double seconds, bool withMilliseconds = false);

// Numbers and short words.
QString numDecimalSeparator();
// precision < 0: 'g' with 6 significant digits; else fixed with that many decimals.
// The decimal point is the system separator (read once per process).
QString numToStr(double value, int precision, bool trimZeros = false);
QString pad(const QString& text, QString padText, int width);
QString zeroPad(const QString& text, int width);
QString zeroPad(int value, int width);
QString russianAgeSuffix(int years);

// Points and rectangles.
QString QListPointsToString(const QList<QPoint>& points);
QList<QPoint> QListPointsFromString(QString text);
QString QRectToString(QRect rect);
QRect QRectFromString(QString text);

// Key/value texts.
QMap<QString, QVariant> ParseTextValueMap(QString text, QString itemSeparator,
                                          QString valueSeparator);
QString StringifyTextValueMap(QMap<QString, QVariant> map, QString itemSeparator,
                              QString valueSeparator);
QString printLikeTable(QMap<QString, QString> map, QString separator);
QString toJsonString(QJsonObject object,
                     QJsonDocument::JsonFormat format = QJsonDocument::Compact);

// Splitting, joining, trimming and extracting.
Qt::SplitBehaviorFlags SkipEmptyParts();
Qt::SplitBehaviorFlags KeepEmptyParts();
QList<QString> splitAndTrim(QString text, QString separator);
QList<QString> multisplit(QString text, QList<QString> separators,
                          Qt::SplitBehavior behavior = Qt::KeepEmptyParts);
QList<QString> multisplit(QList<QString> texts, QList<QString> separators,
                          Qt::SplitBehavior behavior = Qt::KeepEmptyParts);
QString join(const QList<QString>& items, QString separator, QString prefix = QString(),
             QString suffix = QString());
QString trim(QString text, QChar c);
// An empty piece leaves the text unchanged.
QString trim(QString text, QString piece);
QString textBetween(const QString& text, const QString& start, const QString& end,
                    Qt::CaseSensitivity cs = Qt::CaseSensitive);
QString XMLTagContent(const QString& text, const QString& tag,
                      Qt::CaseSensitivity cs = Qt::CaseSensitive);

// Replacement and transliteration.
QString replaceAll(QString text, QList<QString> patterns, QString replacement,
                   Qt::CaseSensitivity cs = Qt::CaseSensitive);
// Repeats until the pattern is gone. An empty pattern leaves the text unchanged; a
// replacement that contains the pattern gets one pass only, since repeating would not end.
QString replaceAllContinuous(QString text, QString pattern, QString replacement);
QString translit(QString text);

// Lists of texts.
int caseInsensitiveIndex(const QList<QString>& list, const QString& text);
bool listContainsAll(QList<QString> list, QList<QString> required);
bool listsMatch(QList<QString> a, QList<QString> b, bool ordered);
bool stringContainsListItem(QString text, QList<QString> items,
                            Qt::CaseSensitivity cs = Qt::CaseSensitive);
QList<QString> reverse(QList<QString> list);
QList<QString> sortListAccordingToMajor(QList<QString> list, const QList<QString>& major);
QString randomString(const QList<QString>& list);
void randomizeList(QList<QString>& list);

// Text similarity; each text counts with at most its first 99 UTF-16 code units.
int LevenshteinDistance(QString a, QString b);
int LevenshteinDistanceNoMarksAndCases(QString a, QString b);

} // namespace TextHelper

// "1" or "0".
QString boolify(bool value);
