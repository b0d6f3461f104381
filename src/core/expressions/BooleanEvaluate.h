#pragma once

#include "core/expressions/ExpressionParser.h"

#include <QByteArray>
#include <QString>

// Conditions over numbers and the words "true" and "false": comparisons, && and
// ||, negation with a leading "!" and arithmetic inside, e.g.
// "((false)||(5>2))&&(((7+3)==10)!=0)". Failures come back as a false flag and
// getErrorString().
class BooleanEvaluate : public ExpressionParser
{
public:
    class EvaluateException : public ExpressionException
    {
    public:
        using ExpressionException::ExpressionException;
    };

    BooleanEvaluate();

    // The condition's truth value; false with `ok` false on failure.
    bool makeCalculate(QString formula, bool& ok);
    QString getErrorString() const { return errorString; }

protected:
    int operatorLength(const QByteArray& text, int at) const override;
    int precedence(const QByteArray& op) const override;
    void addOperand(const QByteArray& operand) override;
    TextKind kindOf(const QByteArray& text) const override;
    double valueOf(const QByteArray& text) const override;
    double compute(const QByteArray& op, double left, double right) const override;
    [[noreturn]] void raise(const QString& message) const override;

private:
    QString errorString;
};

// Evaluates a fixed set of conditions and compares each with its known value.
bool testBooleanEvaluate();
