/*
 * Pins down the values and error texts of the arithmetic and the boolean evaluator, and how
 * ExpressionParser reads and writes numbers. The two formula tables list their rows twice; rows
 * tagged [ru] switch the process to a Russian locale before evaluating, since a decimal comma must
 * not change a result. The locale is shared by the whole process, so it is put back after each
 * test. A failing formula in these tables is expected to give 0 or false, with ok set to false and
 * an error text.
 */
#include "support/TestMain.h"

#include "core/expressions/BooleanEvaluate.h"
#include "core/expressions/Evaluate.h"

#include <QLocale>

#include <clocale>

class TestExpressions : public QObject
{
    Q_OBJECT

    // Runs the table once more with a decimal comma wherever one can be set.
    void useRussianLocale()
    {
        // QLocale and the C library keep separate locales, so both are switched. Where ru_RU.UTF-8
        // is not installed, setlocale returns null and changes nothing; the rows then run with the
        // Qt half alone.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        std::setlocale(LC_ALL, "ru_RU.UTF-8");
    }
    void restoreLocale()
    {
        // The C locale is set outright, not the one found at the start, so tests after the first
        // cleanup do not depend on the machine's settings.
        QLocale::setDefault(QLocale::c());
        std::setlocale(LC_ALL, "C");
    }

    // Takes a plain function pointer, so the lambda passed in may capture nothing. The suffix
    // reaches it as an argument and ends up in the row's tag, where the test looks for it.
    static void addLocaleRows(void (*rows)(const char* suffix))
    {
        rows("");
        rows(" [ru]");
    }

private slots:
    // Qt Test calls this after a failed row too, so a check that returns early cannot leave the
    // Russian locale behind.
    void cleanup() { restoreLocale(); }

    // Some rows fix behaviour that is easy to change by accident: 1.2.3+1 reads 1.2 and gives 2.2,
    // and 2(3) gives 3 because the last value counts. A leading plus is refused in two ways: +5
    // and (+5) are incorrect data, while 2*(+5) runs out of values.
    void calculates_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<double>("expected");
        QTest::addColumn<QString>("error");
        addLocaleRows([](const char* s) {
            auto row = [s](const char* name) {
                // A lambda with a deduced return type would drop the reference that newRow
                // returns, so the row's address is handed out instead. The temporary tag may die
                // here because newRow keeps its own copy.
                return &QTest::newRow((QByteArray(name) + s).constData());
            };
            *row("0*100/2") << "0*100/2" << 0.0 << "";
            *row("-2/-2") << "-2/-2" << 1.0 << "";
            *row("4") << "4" << 4.0 << "";
            *row("(8+2*5)/(1+3*2-4)") << "(8+2*5)/(1+3*2-4)" << 6.0 << "";
            *row("(3+7)*9-(3+7)*8") << "(3+7)*9-(3+7)*8" << 10.0 << "";
            *row("((1+2)*4)+3") << "((1+2)*4)+3" << 15.0 << "";
            *row("11*6-(-10+4)*2") << "11*6-(-10+4)*2" << 78.0 << "";
            *row("3+7*9-3+7*8") << "3+7*9-3+7*8" << 119.0 << "";
            *row("product keeps digits") << "1234567*1" << 1234567.0 << "";
            *row("long sum") << "123456789+1" << 123456790.0 << "";
            *row("lone number") << "1234567" << 1234567.0 << "";
            *row("decimal") << "1.5*2" << 3.0 << "";
            *row("binary noise rounded") << "0.1+0.2" << 0.3 << "";
            *row("number check is loose") << "1.2.3+1" << 2.2 << "";
            *row("signs") << "1--1" << 2.0 << "";
            *row("sign after *") << "2*-3" << -6.0 << "";
            *row("braced signs") << "(1)-(-1)" << 2.0 << "";
            *row("precedence") << "1+2*3*4" << 25.0 << "";
            *row("left to right") << "10-1-1-1" << 7.0 << "";
            *row("division left to right") << "100/10/5" << 2.0 << "";
            *row("spaces") << " 2 * ( 3 + 4 ) " << 14.0 << "";
            *row("braces only") << "(2+3)" << 5.0 << "";
            *row("last value counts") << "2(3)" << 3.0 << "";
            *row("ends with operator") << "7-" << 0.0
                                       << "Evaluate::takeLastSymbols last symbols is empty";
            *row("leading plus") << "+5" << 0.0 << "Evaluate::parce incorrect data";
            *row("braced plus") << "(+5)" << 0.0 << "Evaluate::parce incorrect data";
            *row("later plus") << "2*(+5)" << 0.0 << "Evaluate::takeLastValue stack is empty";
            *row("two operators") << "3+*4" << 0.0 << "Evaluate::takeLastValue stack is empty";
            *row("empty") << "" << 0.0 << "Evaluate::takeLastValue stack is empty";
            *row("no front brace") << "5)" << 0.0
                                   << "Evaluate::processBackBrace front brace not found";
            *row("unclosed brace") << "(1+2" << 0.0 << "Evaluate::isZnak unknown symbols";
            *row("lone point") << "." << 0.0 << "Evaluate::isZnak unknown symbols";
            *row("division by zero") << "1/0" << 0.0 << "Evaluate::calc division by zero";
            *row("unknown variable") << "x*2" << 0.0 << "Evaluate::addValue Unknown variable";
        });
    }

    void calculates()
    {
        QFETCH(QString, formula);
        QFETCH(double, expected);
        QFETCH(QString, error);
        if (QByteArray(QTest::currentDataTag()).endsWith("[ru]"))
            useRussianLocale();
        Evaluate evaluate;
        // ok starts as the opposite of what is expected, so a makeCalculate that never writes it
        // fails the next check.
        bool ok = !error.isEmpty();
        const double value = evaluate.makeCalculate(formula, ok);
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(evaluate.getErrorString(), error);
        QCOMPARE(value, expected);
    }

    void selfTestsPass()
    {
        QVERIFY(testEvaluate());
        QVERIFY(testBooleanEvaluate());
        // The same self-tests run a second time, now with the decimal comma set.
        useRussianLocale();
        QVERIFY(testEvaluate());
        QVERIFY(testBooleanEvaluate());
    }

    // Follows one evaluator through analysis, a calculation that lacks values, setting the values,
    // copying, and a new formula. The order matters, as later steps build on the values set
    // before.
    void variablesNeedValues()
    {
        useRussianLocale();
        Evaluate evaluate;
        QList<QString> names;
        QVERIFY(evaluate.makeAnalyzeFormula("b*2+a-(a/b)", names));
        // The names come back as a, b although b stands first in the formula, so callers must not
        // rely on order of appearance.
        QCOMPARE(names, (QList<QString>{"a", "b"}));
        QVERIFY(!evaluate.isReady());

        bool ok = true;
        QCOMPARE(evaluate.makeCalculate(ok), 0.0);
        QVERIFY(!ok);
        // Both variables are still unset and just the start of the text is compared, so the test
        // does not fix which one is named.
        QVERIFY(evaluate.getErrorString().startsWith("Evaluate::addValue uninitialized variable "));

        QVERIFY(evaluate.setVariablesValue("a", "-2.5"));
        // A name that is not in the formula is refused, and it does not count towards being ready:
        // b is still missing here.
        QVERIFY(!evaluate.setVariablesValue("c", "1"));
        QVERIFY(!evaluate.isReady());
        QVERIFY(evaluate.setVariablesValue("b", "0.5"));
        QVERIFY(evaluate.isReady());
        // With a = -2.5 and b = 0.5: b*2+a is 1-2.5 = -1.5, and a/b is -5, which is subtracted,
        // giving 3.5.
        QCOMPARE(evaluate.makeCalculate(ok), -1.5 + 5.0);
        QVERIFY(ok);

        // A copy keeps its own values.
        Evaluate copy = evaluate;
        QVERIFY(copy.setVariablesValue("a", "1"));
        // With a = 1 in the copy: 0.5*2+1 is 2, less 1/0.5 = 2, gives 0. The next line shows that
        // the source still has a = -2.5.
        QCOMPARE(copy.makeCalculate(ok), 1.0 - 1.0);
        QCOMPARE(evaluate.makeCalculate(ok), 3.5);

        // Analysing the same formula again appends nothing.
        QVERIFY(evaluate.makeAnalyzeFormula("b*2+a-(a/b)", names));
        QCOMPARE(names.size(), 2);
        // A sign belongs to the name.
        names.clear();
        QVERIFY(evaluate.makeAnalyzeFormula("2*-x+x", names));
        QCOMPARE(names, (QList<QString>{"-x", "x"}));
        QVERIFY(evaluate.setVariablesValue("-x", "3"));
        QVERIFY(evaluate.setVariablesValue("x", "1"));
        // -x is a variable of its own, not the negative of x: 2*3+1 is 7, whereas negating x = 1
        // would give -1.
        QCOMPARE(evaluate.makeCalculate(ok), 7.0);
    }

    void failedAnalysisFailsAgain_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("error");
        QTest::newRow("ends with operator") << "x*" << "Evaluate::takeLastSymbols last symbols is empty";
        QTest::newRow("plus after brace") << "2*(+x)" << "Evaluate::parce incorrect data";
    }

    // Analysing a formula a second time succeeds when it succeeded before, so a failed one must
    // not be remembered as done. The names list stays empty even though both formulas contain x.
    void failedAnalysisFailsAgain()
    {
        QFETCH(QString, formula);
        QFETCH(QString, error);
        Evaluate evaluate;
        QList<QString> names;
        QVERIFY(!evaluate.makeAnalyzeFormula(formula, names));
        QCOMPARE(evaluate.getErrorString(), error);
        QVERIFY(!evaluate.makeAnalyzeFormula(formula, names));
        QVERIFY(names.isEmpty());
    }

    void elementsOfTheLastAnalysis()
    {
        Evaluate evaluate;
        QList<QString> elements;
        QVERIFY(!evaluate.getAllElements(elements));
        QList<QString> names;
        QVERIFY(evaluate.makeAnalyzeFormula("2*(3+x)", names));
        QVERIFY(evaluate.getAllElements(elements));
        // Each brace is followed by an empty element, so positions in this list do not match a
        // plain split of the formula.
        QCOMPARE(elements, (QList<QString>{"2", "*", "(", "", "3", "+", "x", ")", ""}));
        QVERIFY(evaluate.makeAnalyzeFormula("y-1", names));
        // Cleared so that the second list is judged by itself; the three elements expected then
        // show that nothing of the first formula remains.
        elements.clear();
        QVERIFY(evaluate.getAllElements(elements));
        QCOMPARE(elements, (QList<QString>{"y", "-", "1"}));
    }

    // Several rows give another answer if precedence slips: 5*2!=2 is 10!=2, true, but 5*(2!=2)
    // would be 0. true||false&&false is true, but read left to right it would be false. Words are
    // uneven: abc reads as 0, while the single letter x is an error. Likewise !1 works alone, but
    // !1&&true fails.
    void conditions_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QString>("error");
        addLocaleRows([](const char* s) {
            auto row = [s](const char* name) {
                return &QTest::newRow((QByteArray(name) + s).constData());
            };
            *row("negative operand") << "-1<2" << true << "";
            *row("negative two digits") << "-10<2" << true << "";
            *row("arithmetic before comparison") << "5*2!=2" << true << "";
            *row("sum left to right") << "5-1+1>4" << true << "";
            *row("product first") << "1+2*3>6" << true << "";
            *row("decimal") << "2.5>2.25" << true << "";
            *row("small difference") << "5+0.0000001>5" << true << "";
            *row("comparisons before &&") << "1<2&&3<4" << true << "";
            *row("&& before ||") << "true||false&&false" << true << "";
            *row("equality after comparison") << "2>1==1" << true << "";
            *row("negated one alone") << "!1" << false << "";
            *row("negated ten") << "!10&&true" << false << "";
            *row("word reads as 0") << "abc>1" << false << "";
            *row("negated one in a list") << "!1&&true" << false
                                          << "BooleanEvaluate::isZnak unknown symbols";
            *row("one-letter word") << "x>1" << false << "BooleanEvaluate::isZnak unknown symbols";
            *row("unclosed brace") << "(true" << false << "BooleanEvaluate::isZnak unknown symbols";
            *row("ends with operator") << "true&&" << false
                                       << "BooleanEvaluate::takeLastSymbols last symbols is empty";
            *row("division by zero") << "1/0>1" << false << "BooleanEvaluate::calc division by zero";
            *row("leading plus") << "+1>0" << false << "BooleanEvaluate::parce incorrect data";
            *row("no front brace") << "1>0)" << false
                                   << "BooleanEvaluate::processBackBrace front brace not found";
            *row("missing operand") << "1>&&2" << false << "BooleanEvaluate::takeLastValue stack is empty";
            *row("empty") << "" << false << "BooleanEvaluate::takeLastValue stack is empty";
        });
    }

    void conditions()
    {
        QFETCH(QString, formula);
        QFETCH(bool, expected);
        QFETCH(QString, error);
        if (QByteArray(QTest::currentDataTag()).endsWith("[ru]"))
            useRussianLocale();
        // A new evaluator is needed for each row, because an error text stays after a later
        // success and would spoil the comparison below.
        BooleanEvaluate evaluate;
        bool ok = !error.isEmpty();
        QCOMPARE(evaluate.makeCalculate(formula, ok), expected);
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(evaluate.getErrorString(), error);
    }

    // Success has to be read from ok, not from an empty error text: the division error is still
    // reported after true has been evaluated correctly.
    void errorOutlivesLaterSuccess()
    {
        BooleanEvaluate evaluate;
        bool ok = true;
        evaluate.makeCalculate("1/0>1", ok);
        QVERIFY(!ok);
        QVERIFY(evaluate.makeCalculate("true", ok));
        QVERIFY(ok);
        QCOMPARE(evaluate.getErrorString(), QString("BooleanEvaluate::calc division by zero"));
    }

    // Reading takes the longest numeric start, so 1.2.3 gives 1.2, and text without one gives 0.
    // Too large a value becomes HUGE_VAL and too small a one becomes zero, instead of being
    // refused.
    void numbersIgnoreTheLocale_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("fraction") << QByteArray("1.5") << 1.5;
        QTest::newRow("prefix only") << QByteArray("1.2.3") << 1.2;
        QTest::newRow("exponent") << QByteArray("1.23457e+06") << 1234570.0;
        QTest::newRow("plus sign") << QByteArray("+2") << 2.0;
        QTest::newRow("no number") << QByteArray("abc") << 0.0;
        QTest::newRow("lone sign") << QByteArray("-") << 0.0;
        QTest::newRow("overflow") << QByteArray("1e999") << HUGE_VAL;
        QTest::newRow("underflow") << QByteArray("-1e-999") << -0.0;
    }

    void numbersIgnoreTheLocale()
    {
        QFETCH(QByteArray, text);
        QFETCH(double, value);
        useRussianLocale();
        QCOMPARE(ExpressionParser::readNumber(text), value);
        QCOMPARE(ExpressionParser::formatNumber(2.5), QByteArray("2.5"));
        // Large numbers are written with an exponent, a form that readNumber accepts, as the
        // exponent row shows.
        QCOMPARE(ExpressionParser::formatNumber(1e20), QByteArray("1e+20"));
    }
};

TARVEX_TEST_MAIN(TestExpressions)
#include "tst_expressions.moc"
