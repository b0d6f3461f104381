/*
 * Supplies the operator set, precedence and value rules with which the inherited scan() and
 * evaluatePostfix() decide a condition. makeCalculate() clears the parser state, has the text
 * turned into a postfix list, then reduces that list to one number. Truth values travel as the
 * numbers 1 and 0, so the outcome of a comparison can itself be compared or added. Errors leave
 * the parsing steps as exceptions from raise() and stop at makeCalculate().
 */
#include "core/expressions/BooleanEvaluate.h"

#include <QDebug>
#include <QMap>

namespace {

// Reads two characters, so the caller must make sure that both exist.
bool isTwoCharOperator(const char* at)
{
    static const char* const operators[] = {"&&", ">=", "<=", "||", "==", "!="};
    for (const char* op : operators) {
        if (at[0] == op[0] && at[1] == op[1])
            return true;
    }
    return false;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

BooleanEvaluate::BooleanEvaluate() : ExpressionParser("BooleanEvaluate") {}

// Two-character operators are tried first, otherwise "7>=6" would be split at ">" and leave "=6"
// as an operand. A single "!" gives 0 and so stays in the operand text: "!true" reaches valueOf()
// in one piece.
int BooleanEvaluate::operatorLength(const QByteArray& text, int at) const
{
    if (at + 1 < text.size() && isTwoCharOperator(text.constData() + at))
        return 2;
    switch (text.at(at)) {
    case '(': case ')': case '*': case '/': case '+': case '-': case '<': case '>':
        return 1;
    default:
        return 0;
    }
}

// The first character is enough because "<=" ranks with "<" and ">=" with ">". Braces must not
// come here; processOperator() handles them before it asks for a level.
int BooleanEvaluate::precedence(const QByteArray& op) const
{
    // Arithmetic, then comparisons, equality, && and || as in C.
    switch (op.at(0)) {
    case '*': case '/':
        return 6;
    case '+': case '-':
        return 5;
    case '<': case '>':
        return 4;
    case '=': case '!':
        return 3;
    case '&':
        return 2;
    default:
        return 1;
    }
}

// Nothing is checked at this point; kindOf() and valueOf() judge the text during evaluation.
void BooleanEvaluate::addOperand(const QByteArray& operand)
{
    postfix.append(operand);
}

ExpressionParser::TextKind BooleanEvaluate::kindOf(const QByteArray& text) const
{
    if (text.size() > 2)
        return TextKind::Value;
    const char first = text.at(0);
    // A negative digit such as "-5" has to be recognised before the next test, which would take it
    // for an operator by its first character.
    if (first == '-' && text.size() == 2 && isDigit(text.at(1)))
        return TextKind::Value;
    if (first == '*' || first == '+' || first == '-' || first == '/' || first == '<'
        || first == '>' || (text.size() == 2 && isTwoCharOperator(text.constData())))
        return TextKind::Operator;
    return isDigit(first) ? TextKind::Value : TextKind::Unknown;
}

// The "!" is applied after the rest has been read: "!true" reads 1 and returns 0, "!false" reads 0
// and returns 1.
double BooleanEvaluate::valueOf(const QByteArray& text) const
{
    const bool negated = text.startsWith('!');
    const QByteArray rest = negated ? text.mid(1) : text;
    double value = 0.0;
    if (rest == "true")
        value = 1.0;
    else if (rest != "false")
        value = readNumber(rest);
    if (negated)
        return value > 0.0 ? 0.0 : 1.0;
    return value;
}

// In "((7+3)==10)!=0" the sum gives 10, the equality gives 1, and 1 != 0 gives 1. Both sides are
// already evaluated here, so && and || do not skip a failing right side.
double BooleanEvaluate::compute(const QByteArray& op, double left, double right) const
{
    if (op == "+")
        return left + right;
    if (op == "-")
        return left - right;
    if (op == "*")
        return left * right;
    if (op == "/") {
        if (right == 0.0)
            fail("calc division by zero");
        return left / right;
    }
    bool truth = false;
    if (op == "<")
        truth = left < right;
    else if (op == ">")
        truth = left > right;
    else if (op == "<=")
        truth = left <= right;
    else if (op == ">=")
        truth = left >= right;
    else if (op == "==")
        truth = left == right;
    else if (op == "!=")
        truth = left != right;
    else if (op == "&&")
        truth = left != 0.0 && right != 0.0;
    else if (op == "||")
        truth = left != 0.0 || right != 0.0;
    return truth ? 1.0 : 0.0;
}

// makeCalculate() takes the message from this exception type; another type would end there as
// "unknown error".
void BooleanEvaluate::raise(const QString& message) const
{
    throw EvaluateException(message);
}

// The text of getErrorString() is replaced on failure but not cleared on success, so it is
// meaningful only while ok is false. A numeric outcome other than 0 counts as true.
bool BooleanEvaluate::makeCalculate(QString formula, bool& ok)
{
    ok = false;
    clearState();
    try {
        scan(prepare(formula), false);
        // A lone text is read by the value rules, so "!false" works by itself.
        if (postfix.size() == 1)
            result = valueOf(postfix.first());
        else
            evaluatePostfix();
        ok = true;
        return result != 0.0;
    } catch (const EvaluateException& e) {
        errorString = e.message;
    } catch (...) {
        errorString = QStringLiteral("unknown error");
    }
    return false;
}

bool testBooleanEvaluate()
{
    static const char* const trueConditions[] = {
        "2>1", "2<5", "3>=3", "(4>2)&&(3<5)", "(7>1)&&true", "true||(8==8)",
        "(7>=6) != false", "(4==4)!=false", "(2 > 2)!=true", "true", "1", "!false",
        "true||0", "1||true", "1&&1", "1&&true", "false||true||false",
        "true&&(true||false)", "(true)", "(true)||(false)", "true != false", "(5+5)>7.9",
        "(5*2)!=2", "((false)||(5>2))&&(((7+3)==10)!=0)"};
    static const char* const falseConditions[] = {
        "2==3.22", "4<2", "5>10", "4<=2", "5>=10", "(5>2)&&false", "(2 <= 2)!=1",
        "false != (5 < 2)", "false", "0", "!true", "false||false", "false&&true",
        "false||true&&false", "((true)&&(false))"};

    // The map orders the conditions by their text, so they run in that order and not as listed
    // above.
    QMap<QString, bool> conditions;
    for (const char* c : trueConditions)
        conditions.insert(QString::fromLatin1(c), true);
    for (const char* c : falseConditions)
        conditions.insert(QString::fromLatin1(c), false);

    BooleanEvaluate evaluate;
    // A mismatch does not end the loop, so the log covers the whole set.
    bool allCorrect = true;
    for (auto it = conditions.cbegin(); it != conditions.cend(); ++it) {
        bool ok = false;
        const bool value = evaluate.makeCalculate(it.key(), ok);
        qDebug().noquote() << (ok ? "CORRECT" : "BAD") << it.key() << "=" << it.value()
                           << "->" << ok;
        if (value != it.value())
            allCorrect = false;
    }
    return allCorrect;
}
