#pragma once

#include "core/expressions/ExpressionParser.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Arithmetic over decimal numbers and named variables: + - * / and braces,
// e.g. "(8+2*5)/(1+3*2-4)". Analyse a formula to learn its variables, give them
// values, then calculate; or calculate a formula without variables directly.
// Failures come back as a false flag and getErrorString().
class Evaluate : public ExpressionParser
{
public:
    class EvaluateException : public ExpressionException
    {
    public:
        using ExpressionException::ExpressionException;
    };

    Evaluate();

    // Appends the formula's variable names to `variables`. Analysing the formula
    // that was analysed last returns true at once and appends nothing.
    bool makeAnalyzeFormula(QString formula, QList<QString>& variables);
    bool setVariablesValue(QString name, QString value);
    // No variable of the last analysis is still without a value.
    bool isReady();
    double makeCalculate(bool& ok);
    double makeCalculate(QString formula, bool& ok);
    // The operand and operator texts of the last analysis.
    bool getAllElements(QList<QString>& elements);
    QString getErrorString() const { return errorString; }

protected:
    int operatorLength(const QByteArray& text, int at) const override;
    int precedence(const QByteArray& op) const override;
    void addOperand(const QByteArray& operand) override;
    void analyseOperand(const QByteArray& operand) override;
    TextKind kindOf(const QByteArray& text) const override;
    double valueOf(const QByteArray& text) const override;
    double compute(const QByteArray& op, double left, double right) const override;
    [[noreturn]] void raise(const QString& message) const override;

private:
    void buildElements(const QByteArray& text);

    QString formula;
    QString errorString;
    QList<QByteArray> elements;
    QMap<QByteArray, QByteArray> variables;
};

// Calculates a fixed set of formulas and compares each result with its known value.
bool testEvaluate();
