#pragma once

#include <QJSValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "analysis/indices/CustomBCIAlgorithm.h"

class QJSEngine;
class RhythmNormalizer;

// Formula index: a JavaScript expression over the results of the other indices of a
// device, optionally normalised to 0..100. Index names in the formula are replaced by
// their values (whole names only, without regard to case) before evaluation. An
// expression is compiled once into a function of those values, per set of result
// names; a formula that is no single expression is evaluated as a script every time.
class CustomMathAlgorithm : public CustomBCIAlgorithm
{
    Q_OBJECT
public:
    // An evaluation running longer is interrupted and counts as failed.
    static constexpr int DefaultEvaluationLimitMs = 250;

    CustomMathAlgorithm(QString name, QString color, QString func, QObject* parent = nullptr);
    ~CustomMathAlgorithm() override;

    // A "Math" JSON object; strict also asks for name, colour and formula.
    static std::unique_ptr<CustomMathAlgorithm> fromJson(QString json, bool strict);

    // A normaliser parameter by key, or with the prefix "def", "min", "max" or "prec" its
    // default, lowest, highest allowed value or shown decimals; 0 for any other key.
    double parameterValue(const QString& key) const;

    QString getFunc() const { return func; }
    bool isLimitTo100() const { return limitTo100; }
    bool isAutoNorm() const { return autoNorm; }
    const RhythmNormalizer* getNormalizer() const { return normalizer.get(); }

    // The formula with the result values put in, as it is evaluated.
    QString substitutedFormula(const QMap<QString, double>& results) const;
    // Why the last evaluation failed; empty after a successful one.
    QString lastError() const { return m_lastError; }
    void setEvaluationLimit(int milliseconds) { evaluationLimitMs = milliseconds; }

protected:
    void internalVariantList(QList<std::pair<QString, QVariant>>& list) override;
    double internalProcessResults(QMap<QString, double>& results) override;

private:
    double evaluate(const QString& text);
    // The compiled formula for the names of these results, made anew when they change;
    // undefined when the formula is no single expression.
    const QJSValue& compiledFor(const QMap<QString, double>& results);
    double call(const QMap<QString, double>& results);
    // The outcome of one evaluation: the number, or NaN with the error set.
    double finish(const QJSValue& value, bool interrupted);
    void setError(const QString& error);

    QString func;
    bool limitTo100 = false;
    bool autoNorm = false;
    std::unique_ptr<RhythmNormalizer> normalizer;
    double minLow = 0;
    double maxLow = 50;
    qint32 nLow = 1000;
    double minTop = 50;
    double maxTop = 100;
    qint32 nTop = 100;
    qint32 smooth = 10;
    std::unique_ptr<QJSEngine> engine;
    QJSValue compiled;
    // The result names the compiled formula was made for, in the map's order.
    QStringList compiledNames;
    bool compiledOnce = false;
    QJSValueList arguments;
    int evaluationLimitMs = DefaultEvaluationLimitMs;
    QString m_lastError;
};
