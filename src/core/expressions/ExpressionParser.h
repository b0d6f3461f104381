#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>

// A failure inside an evaluator; each evaluator raises its own subclass and
// catches it at its public operations.
class ExpressionException : public std::exception
{
public:
    explicit ExpressionException(QString text) : message(std::move(text)), bytes(message.toUtf8())
    {
    }
    const char* what() const noexcept override { return bytes.constData(); }

    QString message;

private:
    QByteArray bytes;
};

// What the two evaluators share: the scanner that splits a formula into operand
// and operator texts, the conversion to a postfix list and the evaluation of that
// list on a stack of texts. Subclasses say which texts are operators, how tightly
// they bind, how operands enter the list and how values are computed, and raise
// failures as their own exception class.
class ExpressionParser
{
public:
    virtual ~ExpressionParser() = default;

    // The C library's atof in the "C" locale: the longest numeric prefix, 0 for none.
    static double readNumber(const QByteArray& text);
    // Intermediate results as text; 15 significant digits keep a double's decimal
    // value exactly while rounding off binary noise such as 0.1 + 0.2.
    static QByteArray formatNumber(double value);
    // Spaces (only that character) removed, as UTF-8 bytes.
    static QByteArray prepare(const QString& formula);
    // One or more digits and points with an optional leading "-".
    static bool isNumber(const QByteArray& text);

protected:
    enum class TextKind { Value, Operator, Unknown };

    explicit ExpressionParser(const char* prefix) : prefix(prefix) {}
    ExpressionParser(const ExpressionParser&) = default;
    ExpressionParser& operator=(const ExpressionParser&) = default;

    // Length of the operator that starts at `at`, 0 when none does.
    virtual int operatorLength(const QByteArray& text, int at) const = 0;
    // Higher binds tighter; only asked for binary operators.
    virtual int precedence(const QByteArray& op) const = 0;
    // An operand while converting; appends its postfix text.
    virtual void addOperand(const QByteArray& operand) = 0;
    // An operand while analysing (nothing is converted).
    virtual void analyseOperand(const QByteArray& operand) {}
    virtual TextKind kindOf(const QByteArray& text) const = 0;
    virtual double valueOf(const QByteArray& text) const = 0;
    virtual double compute(const QByteArray& op, double left, double right) const = 0;
    [[noreturn]] virtual void raise(const QString& message) const = 0;

    // Raises "<prefix>::<where> <what>".
    [[noreturn]] void fail(const char* where) const;

    void clearState();
    // Converts `text` into the postfix list, or with `analysing` only walks its
    // operands; in both cases the scanning rules raise their failures.
    void scan(const QByteArray& text, bool analysing);
    // Evaluates the postfix list; the last value left on the stack is the result.
    double evaluatePostfix();

    QList<QByteArray> postfix;
    QList<QByteArray> operatorStack;
    QByteArray lastOperator;
    QByteArray savedOperator;
    bool afterClosingBrace = false;
    double result = 0.0;
    int openBraces = 0;

private:
    void processOperator(const QByteArray& op);
    void processBackBrace();
    QByteArray takeLastValue(QList<QByteArray>& stack) const;

    const char* prefix;
};
