/*
 * Checks two helpers of the trigger code through their public calls. EventTriggerHelper takes
 * numbers one at a time, keeps the latest in a window and switches when the whole window lies on
 * one side of a threshold, announcing the change by signals. CryptographicHelper collects streamed
 * values as text, with a semicolon after each written value, and hashes that text. The tests
 * compare returned states, window contents, signal order and exact text. They build their own
 * helpers, so the state that reaches beyond a test is the default locale, which one test sets and
 * puts back.
 */
#include "support/TestMain.h"

#include "core/settings/NTSettings.h"
#include "core/trigger/CryptographicHelper.h"
#include "core/trigger/EventTriggerHelper.h"

#include <QMetaObject>
#include <QSignalSpy>

// Settings whose JSON text is partly known beforehand: writesEachKindOfValue looks for Rate with
// its default of 25 in the digest.
class DigestSettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(QString, Name, "cam")
    NT_NUMBER(int, Rate, 25, 1, 100, 1)
public:
    DigestSettings() : NTSettings(QString(), false) {}
};

class TestTrigger : public QObject
{
    Q_OBJECT

private slots:
    // Each row: values fed one by one and the state after each.
    void switchesWithHysteresis_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<bool>>("states");
        // The default window holds three values. At 80 it is 60, 70, 80, with nothing below 50, so
        // the trigger switches on. 40 and 30 leave mixed windows, which keep the state; at 20 the
        // window is 40, 30, 20 and it switches off.
        QTest::newRow("on at the full window, off after")
            << QList<double>{60, 70, 80, 40, 30, 20}
            << QList<bool>{false, false, true, true, true, false};
        QTest::newRow("threshold counts as above")
            << QList<double>{50, 50, 50} << QList<bool>{false, false, true};
        // The single 10 stays among the last three values to the end: 90 90 10, then 90 10 90,
        // then 10 90 90. No window lies on one side, so nothing switches.
        QTest::newRow("mixed window keeps off") << QList<double>{90, 90, 10, 90, 90}
                                                << QList<bool>{false, false, false, false, false};
        QTest::newRow("clamped into range")
            << QList<double>{150, 150, 150, -5, -5, -5}
            << QList<bool>{false, false, true, true, true, false};
    }

    void switchesWithHysteresis()
    {
        QFETCH(QList<double>, values);
        QFETCH(QList<bool>, states);
        EventTriggerHelper trigger;
        // The expected number of signals comes from the state column, starting at off: the first
        // row changes at 80 and at 20, hence two. A signal for an unchanged state would break the
        // count.
        QSignalSpy changed(&trigger, &EventTriggerHelper::triggerChanged);
        int changes = 0;
        bool state = false;
        for (int i = 0; i < values.size(); ++i) {
            QCOMPARE(trigger.addValue(values[i]), states[i]);
            if (states[i] != state)
                ++changes;
            state = states[i];
        }
        QCOMPARE(changed.count(), changes);
    }

    void windowHoldsClampedValues()
    {
        EventTriggerHelper trigger;
        for (double v : {150.0, -5.0, 20.0, 30.0})
            trigger.addValue(v);
        // 150 has already left the window of three, and -5 was raised to zero. Negative and
        // positive zero compare equal, so the sign of the stored zero does not matter.
        QCOMPARE(trigger.values(), (QList<double>{-0.0, 20.0, 30.0}));
        QCOMPARE(trigger.values().first(), 0.0);

        // Bounds given the wrong way round, 80 below and 20 above: 10 and 90 both come out as 20,
        // so the upper bound has the last word.
        EventTriggerHelper crossed(50, 3, 80, 20);
        crossed.addValue(10);
        crossed.addValue(90);
        QCOMPARE(crossed.values(), (QList<double>{20.0, 20.0}));
    }

    void signalsInOrder()
    {
        EventTriggerHelper trigger(50, 1);
        QStringList log;
        connect(&trigger, &EventTriggerHelper::triggerChanged, this,
                [&log](bool on) { log << (on ? "changed(true)" : "changed(false)"); });
        connect(&trigger, &EventTriggerHelper::triggered, this, [&log] { log << "triggered"; });
        connect(&trigger, &EventTriggerHelper::untriggered, this,
                [&log] { log << "untriggered"; });
        trigger.addValue(70);
        trigger.addValue(80); // no change, nothing emitted
        trigger.addValue(10);
        QCOMPARE(log, (QStringList{"changed(true)", "triggered", "changed(false)",
                                   "untriggered"}));
        log.clear();
        // Three calls, three pairs of signals: clear and setIsTriggered(false) announce off
        // although the trigger is off already, unlike addValue, which stays quiet without a
        // change.
        trigger.clear();
        trigger.setIsTriggered(false);
        trigger.setIsTriggered(true);
        QCOMPARE(log, (QStringList{"changed(false)", "untriggered", "changed(false)",
                                   "untriggered", "changed(true)", "triggered"}));
        trigger.clear();
        QVERIFY(trigger.values().isEmpty());
        QVERIFY(!trigger.addValue(10));
    }

    void windowLengthAtLeastOne()
    {
        EventTriggerHelper trigger(50, 0);
        // A length of 0 acts as 1, so a single 60 switches on. So does -3, where a single 40
        // switches off.
        QVERIFY(trigger.addValue(60));
        trigger.setAccumulatorSize(-3);
        QVERIFY(!trigger.addValue(40));

        // A shorter window takes effect with the next value.
        EventTriggerHelper shrinking;
        shrinking.addValue(10);
        shrinking.addValue(60);
        shrinking.setAccumulatorSize(1);
        QCOMPARE(shrinking.values().size(), 2);
        QVERIFY(shrinking.addValue(70));
        QCOMPARE(shrinking.values(), QList<double>{70});
    }

    void drivenThroughTheMetaObject()
    {
        // newInstance returns null unless the meta object knows a constructor with these argument
        // types. With a threshold of 10 and a window of two, the second 20 fills the window and
        // switches on.
        QObject* object = EventTriggerHelper::staticMetaObject.newInstance(
            Q_ARG(double, 10.0), Q_ARG(int, 2));
        QVERIFY(object);
        bool on = false;
        QVERIFY(QMetaObject::invokeMethod(object, "addValue", Q_RETURN_ARG(bool, on),
                                          Q_ARG(double, 20)));
        QVERIFY(QMetaObject::invokeMethod(object, "addValue", Q_RETURN_ARG(bool, on),
                                          Q_ARG(double, 20)));
        QVERIFY(on);
        delete object;
        object = CryptographicHelper::staticMetaObject.newInstance();
        QVERIFY(object);
        delete object;
    }

    void digestsTheCollectedText()
    {
        CryptographicHelper digest;
        digest << QString("junk");
        digest.reset();
        digest << QString("ab");
        QCOMPARE(digest.getInternalString(), QString("ab;"));
        // md5 of "ab;" (printf 'ab;' | md5sum)
        QCOMPARE(digest.encrypt(QCryptographicHash::Md5),
                 QString("64926a24b873b6cc639a889be43e3ae4"));
        digest << 7 << 0.5;
        QCOMPARE(digest.getInternalString(), QString("ab;7;0.5;"));
        // Text passed to encrypt is hashed in place of the collected text, which stays as it was.
        QCOMPARE(digest.encrypt(QCryptographicHash::Sha1, "other"),
                 QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha1)
                                         .toHex()));
        QCOMPARE(digest.getInternalString(), QString("ab;7;0.5;"));
    }

    void writesEachKindOfValue()
    {
        // Russian writes a decimal comma. The digest must keep the point, or equal values would
        // hash differently from one locale to another.
        QLocale::setDefault(QLocale(QLocale::Russian));
        CryptographicHelper digest;
        DigestSettings settings;
        // Floating-point numbers get six significant digits, so 1234567 becomes 1.23457e+06. The
        // bytes C3 A9 are read as UTF-8 and give one character, a list writes its items one by
        // one, and the null settings pointer adds nothing, not even a semicolon.
        digest << 1.0f / 3 << 1234567.0 << QByteArray("\xc3\xa9") << QList<int>{1, -2}
               << static_cast<NTSettings*>(nullptr) << &settings;
        QCOMPARE(digest.getInternalString(),
                 QString("0.333333;1.23457e+06;") + QChar(0xe9) + ";1;-2;"
                     + settings.saveToJsonString(QJsonDocument::Compact) + ";");
        QVERIFY(digest.getInternalString().contains("\"Rate\":25"));
        QLocale::setDefault(QLocale::c());

        CryptographicHelper latin;
        // U+00E9 is the single byte E9 in Latin-1 but C3 A9 in UTF-8, so the two ways of hashing
        // must differ.
        latin << QString(QChar(0xe9));
        QCOMPARE(latin.encryptLatin(QCryptographicHash::Md5),
                 QString::fromLatin1(
                     QCryptographicHash::hash("\xe9;", QCryptographicHash::Md5).toHex()));
        QVERIFY(latin.encryptLatin(QCryptographicHash::Md5)
                != latin.encrypt(QCryptographicHash::Md5));
    }
};

TARVEX_TEST_MAIN(TestTrigger)
#include "tst_trigger.moc"
