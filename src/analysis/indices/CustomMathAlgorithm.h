#pragma once

#include <QString>

#include <memory>

#include "analysis/indices/CustomBCIAlgorithm.h"

class QJSEngine;
class RhythmNormalizer;

// Formula index: a JavaScript expression over the results of the other indices of a
// device, optionally normalised to 0..100. Index names in the formula are replaced by
// their values (whole names only, without regard to case) before evaluation.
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
    int evaluationLimitMs = DefaultEvaluationLimitMs;
    QString m_lastError;
};
