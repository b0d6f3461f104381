/*
 * Turns infix text into a postfix list with an operator stack and reduces that list with a value
 * stack, leaving operators, operands and arithmetic to virtual methods. A calculation needs
 * clearState(), then scan(), then evaluatePostfix(), because the last two share the postfix list
 * and the operator stack. In analysing mode scan() only reports operands and leaves both
 * untouched. Intermediate results are kept as text, so formatNumber() and readNumber() also
 * determine the precision.
 */
#include "core/expressions/ExpressionParser.h"

#include <charconv>
#include <cmath>
#include <cstring>

// Reads the longest leading number and ignores what follows: "12abc" gives 12, and text without a
// number gives 0.
double ExpressionParser::readNumber(const QByteArray& text)
{
    // std::from_chars ignores the process locale, which atof does not.
    const char* begin = text.constData();
    const char* end = begin + text.size();
    // strchr() also finds the terminating zero of its list, so a zero byte has to be excluded
    // first.
    while (begin != end && *begin != '\0' && std::strchr(" \t\n\v\f\r", *begin))
        ++begin;
    bool negative = false;
    if (begin != end && (*begin == '+' || *begin == '-')) {
        negative = *begin == '-';
        ++begin;
    }
    // The sign is already consumed, and from_chars would accept a further minus, so "--5" is
    // stopped here and gives 0.
    if (begin == end || *begin == '+' || *begin == '-')
        return 0.0;
    double value = 0.0;
    const auto parsed = std::from_chars(begin, end, value, std::chars_format::general);
    if (parsed.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone where atof saturates or gives 0.
        const QByteArray digits = QByteArray(begin, int(parsed.ptr - begin)).toLower();
        // The sign of the exponent tells the two cases apart: "1e999" becomes infinity and
        // "1e-999" becomes 0.
        const int exponent = int(digits.indexOf('e'));
        const QByteArray whole = digits.left(digits.indexOf('.'));
        const bool underflow = exponent >= 0 ? digits.indexOf("e-") == exponent
                                             : whole.count('0') == whole.size();
        value = underflow ? 0.0 : HUGE_VAL;
    } else if (parsed.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

// Fifteen significant digits drop the usual binary rounding noise: 0.1+0.2 is written as "0.3" and
// then equals a 0.3 read from the formula.
QByteArray ExpressionParser::formatNumber(double value)
{
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                       std::chars_format::general, 15);
    return QByteArray(buffer, int(written.ptr - buffer));
}

// The operators are ASCII, so searching the UTF-8 bytes for them cannot hit the middle of a longer
// character.
QByteArray ExpressionParser::prepare(const QString& formula)
{
    QString text = formula;
    text.remove(QLatin1Char(' '));
    return text.toUtf8();
}

// Exponents are not accepted, and an empty text or a lone "-" is no number.
bool ExpressionParser::isNumber(const QByteArray& text)
{
    const int start = text.startsWith('-') ? 1 : 0;
    if (text.size() <= start)
        return false;
    for (int i = start; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '.' && (c < '0' || c > '9'))
            return false;
    }
    return true;
}

// Callers go on without a return after this call, so raise() must throw.
void ExpressionParser::fail(const char* where) const
{
    raise(QLatin1String(prefix) + QLatin1String("::") + QLatin1String(where));
    Q_UNREACHABLE();
}

void ExpressionParser::clearState()
{
    postfix.clear();
    operatorStack.clear();
    lastOperator.clear();
    savedOperator.clear();
    afterClosingBrace = false;
    result = 0.0;
    openBraces = 0;
}

// Operands go to the postfix list at once, while operators wait on the stack until their right
// side is complete.
void ExpressionParser::scan(const QByteArray& text, bool analysing)
{
    int operandStart = 0;
    int i = 0;
    while (i < text.size()) {
        const int length = operatorLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        const char c = text.at(i);
        // Where an operand begins: at the start, or after an operator other than ")".
        const bool operandBegins = i == operandStart && (i == 0 || text.at(i - 1) != ')');
        // In "3--2" the first minus ends the operand 3 and the second starts "-2". After ")" a
        // minus is a subtraction.
        if (length == 1 && c == '-' && operandBegins) {
            ++i; // the sign stays in the operand text
            continue;
        }
        // While calculating, a later misplaced plus passes as an operator; "2*+3" then fails in
        // evaluatePostfix() for lack of a value.
        if (length == 1 && c == '+' && operandBegins && (analysing || postfix.isEmpty()))
            fail("parce incorrect data");

        // Neighbouring operators, as in ")*", have no operand between them.
        if (i > operandStart) {
            const QByteArray operand = text.mid(operandStart, i - operandStart);
            analysing ? analyseOperand(operand) : addOperand(operand);
        }
        const QByteArray op = text.mid(i, length);
        afterClosingBrace = op == ")";
        if (!analysing)
            processOperator(op);
        lastOperator = op;
        i += length;
        operandStart = i;
    }

    if (operandStart < text.size()) {
        const QByteArray operand = text.mid(operandStart);
        analysing ? analyseOperand(operand) : addOperand(operand);
    } else if (!text.isEmpty() && text.back() != ')') {
        fail("takeLastSymbols last symbols is empty");
    }
    if (analysing)
        return;
    // An unclosed "(" moves to the postfix list here and is rejected when kindOf() meets it.
    while (!operatorStack.isEmpty())
        postfix.append(operatorStack.takeLast());
}

void ExpressionParser::processOperator(const QByteArray& op)
{
    if (op == "(") {
        savedOperator = lastOperator;
        ++openBraces;
        operatorStack.append(op);
        return;
    }
    if (op == ")") {
        processBackBrace();
        return;
    }
    const int level = precedence(op);
    // Equal levels are moved too, which groups from the left: "8-3-2" becomes 8 3 - 2 - and gives
    // 3, not 7. An open brace shields the operators before it.
    while (!operatorStack.isEmpty() && operatorStack.last() != "("
           && precedence(operatorStack.last()) >= level)
        postfix.append(operatorStack.takeLast());
    operatorStack.append(op);
}

void ExpressionParser::processBackBrace()
{
    // openBraces matches the number of "(" on the stack, so this check guarantees that the loop
    // below finds one before the stack runs empty.
    if (openBraces == 0)
        fail("processBackBrace front brace not found");
    while (operatorStack.last() != "(")
        postfix.append(operatorStack.takeLast());
    operatorStack.removeLast();
    --openBraces;
}

QByteArray ExpressionParser::takeLastValue(QList<QByteArray>& stack) const
{
    if (stack.isEmpty())
        fail("takeLastValue stack is empty");
    return stack.takeLast();
}

double ExpressionParser::evaluatePostfix()
{
    QList<QByteArray> stack;
    for (const QByteArray& text : std::as_const(postfix)) {
        switch (kindOf(text)) {
        case TextKind::Value:
            stack.append(text);
            break;
        case TextKind::Operator: {
            // The right operand was pushed last and comes off first; swapping these lines would
            // reverse subtraction and division.
            const double right = valueOf(takeLastValue(stack));
            const double left = valueOf(takeLastValue(stack));
            stack.append(formatNumber(compute(text, left, right)));
            break;
        }
        case TextKind::Unknown:
            fail("isZnak unknown symbols");
        }
    }
    // This reads plain numbers, not words, which is why BooleanEvaluate handles a lone "true"
    // itself. An empty postfix list fails here.
    result = readNumber(takeLastValue(stack));
    return result;
}
