/*
 * Calculates arithmetic formulas by giving the inherited parser its operators, its precedence and
 * a table of variables. Analysis scans a formula once to collect names and element texts;
 * calculation scans it again, replaces names by their stored value texts and reduces the postfix
 * list. The variable table connects the two passes, so values are set after the analysis and
 * before the calculation. Exceptions from the parsing steps are turned into a false flag and an
 * error text at the public methods.
 */
#include "core/expressions/Evaluate.h"

#include <QDebug>

namespace {

// Marks a variable that has no value yet.
const QByteArray NoValue = QByteArrayLiteral("####");

bool isOperatorChar(char c)
{
    return c == '(' || c == ')' || c == '*' || c == '/' || c == '+' || c == '-';
}

} // namespace

Evaluate::Evaluate() : ExpressionParser("Evaluate") {}

// Characters that are no operator, including letters and the decimal point, become part of an
// operand.
int Evaluate::operatorLength(const QByteArray& text, int at) const
{
    return isOperatorChar(text.at(at)) ? 1 : 0;
}

// With "3+7*9" the higher level of "*" gives the postfix order 3 7 9 * +, hence 66 and not 90.
int Evaluate::precedence(const QByteArray& op) const
{
    return op == "*" || op == "/" ? 2 : 1;
}

// A variable is replaced by its value text here, so the postfix list holds no names. An operand
// that is neither a known variable nor a number ends the calculation.
void Evaluate::addOperand(const QByteArray& operand)
{
    const auto it = variables.constFind(operand);
    if (it != variables.cend()) {
        if (it.value() == NoValue)
            raise(QStringLiteral("Evaluate::addValue uninitialized variable ")
                  + QString::fromUtf8(operand));
        postfix.append(it.value());
        return;
    }
    if (!isNumber(operand))
        fail("addValue Unknown variable");
    postfix.append(operand);
}

// Inserting a repeated name overwrites its entry, so "a+b*a" yields a and b once each.
void Evaluate::analyseOperand(const QByteArray& operand)
{
    if (!isNumber(operand))
        variables.insert(operand, NoValue);
}

// Only a single character can be an operator here, which keeps "-5" a value. A "(" left over from
// an unclosed brace is Unknown and makes the evaluation fail.
ExpressionParser::TextKind Evaluate::kindOf(const QByteArray& text) const
{
    if (text.size() != 1)
        return TextKind::Value;
    const char c = text.at(0);
    if (c == '+' || c == '-' || c == '*' || c == '/')
        return TextKind::Operator;
    return c >= '0' && c <= '9' ? TextKind::Value : TextKind::Unknown;
}

double Evaluate::valueOf(const QByteArray& text) const
{
    return readNumber(text);
}

double Evaluate::compute(const QByteArray& op, double left, double right) const
{
    switch (op.at(0)) {
    case '+':
        return left + right;
    case '-':
        return left - right;
    case '*':
        return left * right;
    // kindOf() lets just four operators through, so this case is the division.
    default:
        if (right == 0.0)
            fail("calc division by zero");
        return left / right;
    }
}

void Evaluate::raise(const QString& message) const
{
    throw EvaluateException(message);
}

// Works apart from scan() and treats a minus sign as an element of its own: "-5+2" gives an empty
// text, "-", "5", "+", "2". Empty texts between neighbouring operators are kept, and an opening
// brace is put before the text that precedes it.
void Evaluate::buildElements(const QByteArray& text)
{
    int operandStart = 0;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (!isOperatorChar(c))
            continue;
        const QByteArray operand = text.mid(operandStart, i - operandStart);
        if (c == '(') {
            elements << QByteArray(1, c) << operand;
        } else {
            elements << operand << QByteArray(1, c);
        }
        operandStart = i + 1;
    }
    elements << text.mid(operandStart);
}

bool Evaluate::makeAnalyzeFormula(QString newFormula, QList<QString>& names)
{
    // Returning here also keeps the values already set for this formula's variables.
    if (newFormula == formula)
        return true;
    formula = newFormula;
    variables.clear();
    // Texts of an earlier formula would otherwise mix into this one's list.
    elements.clear();
    const QByteArray text = prepare(formula);
    clearState();
    bool ok = false;
    try {
        buildElements(text);
        // This pass does not match braces; an unbalanced formula is first noticed when it is
        // calculated.
        scan(text, true);
        ok = true;
    } catch (const EvaluateException& e) {
        errorString = e.message;
    } catch (...) {
        errorString = QStringLiteral("unknown error");
    }
    if (!ok) {
        // A failed formula must fail again when it is analysed a second time.
        formula.clear();
        return false;
    }
    // Names come in the sorted order of the map, so "b+a" appends a before b.
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        names.append(QString::fromUtf8(it.key()));
    return true;
}

// Only names found by the last analysis are accepted. The value is stored as text and not checked
// here.
bool Evaluate::setVariablesValue(QString name, QString value)
{
    const auto it = variables.find(name.toUtf8());
    if (it == variables.end())
        return false;
    it.value() = value.toUtf8();
    return true;
}

// A formula without variables is ready at once.
bool Evaluate::isReady()
{
    for (const QByteArray& value : std::as_const(variables)) {
        if (value == NoValue)
            return false;
    }
    return true;
}

// After a failed analysis the stored formula is empty, and calculating it fails because no value
// is left to take.
double Evaluate::makeCalculate(bool& ok)
{
    return makeCalculate(formula, ok);
}

// Variables of the last analysis also apply to a text passed in directly. The 0.0 returned on
// failure can be a genuine result too, so ok must be checked.
double Evaluate::makeCalculate(QString text, bool& ok)
{
    ok = false;
    clearState();
    try {
        scan(prepare(text), false);
        const double value = evaluatePostfix();
        ok = true;
        return value;
    } catch (const EvaluateException& e) {
        errorString = e.message;
    } catch (...) {
        errorString = QStringLiteral("unknown error");
    }
    return 0.0;
}

bool Evaluate::getAllElements(QList<QString>& list)
{
    if (elements.isEmpty())
        return false;
    for (const QByteArray& element : std::as_const(elements))
        list.append(QString::fromUtf8(element));
    return true;
}

bool testEvaluate()
{
    struct Case
    {
        const char* formula;
        double expected;
    };
    // In "11*6-(-10+4)*2" the minus after the brace is a sign: 66 - (-6 * 2) gives 78.
    static const Case cases[] = {
        {"0*100/2", 0},           {"-2/-2", 1},
        {"4", 4},                 {"(8+2*5)/(1+3*2-4)", 6},
        {"(3+7)*9-(3+7)*8", 10},  {"((1+2)*4)+3", 15},
        {"11*6-(-10+4)*2", 78},   {"3+7*9-3+7*8", 119},
    };
    Evaluate evaluate;
    for (const Case& c : cases) {
        bool ok = false;
        const double value = evaluate.makeCalculate(QString::fromLatin1(c.formula), ok);
        if (value != c.expected) {
            qDebug() << "Evaluate:" << c.formula << "gave" << value << "instead of" << c.expected;
            return false;
        }
    }
    return true;
}
