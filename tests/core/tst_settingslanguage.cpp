/*
 * Checks how the settings pick, store and switch the program's language: from the list handed to
 * the constructor, from the file, and through the setter. The list takes effect only at the first
 * reload, so the tests call reload() before they look at choices or defaults. The current language
 * belongs to the whole process and carries over from test to test, while the caught message boxes
 * are cleared before each one.
 */
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "core/settings/MetaDescription.h"
#include "core/settings/SettingsWithLanguage.h"

#include <QGuiApplication>
#include <QFile>
#include <QTemporaryDir>

class TestSettingsLanguage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Records message boxes, so the tests can tell whether the restart warning came up.
    MessageBoxCatcher boxes;
    QList<QString> available;

    MetaDescription* languageDescription(SettingsWithLanguage& s)
    {
        return s.getPropertyByName("Language");
    }

private slots:
    void initTestCase()
    {
        // The tests use the first and the last entry as two different languages, which needs at
        // least two.
        available = LanguageContext::availableLanguages();
        QVERIFY2(available.size() >= 2, "two compiled-in translations are expected");
    }

    void init() { boxes.shown.clear(); }

    void choicesArriveWithFirstReload()
    {
        // The made-up xx_XX must appear among the choices too: the list is taken as given, not
        // filtered by known translations.
        SettingsWithLanguage s(dir.filePath("a.xml"), true, {"xx_XX", available.first()});
        QVERIFY(languageDescription(s)->enums.isEmpty());
        QCOMPARE(s.getLanguage(), QString());
        QVERIFY(s.reload());
        QCOMPARE(languageDescription(s)->enums, (QList<QString>{"xx_XX", available.first()}));
        QCOMPARE(languageDescription(s)->specialType, QString("StringList"));
        QVERIFY(languageDescription(s)->editable);
    }

    void missingLanguageTakesSystemOrFirst_data()
    {
        QTest::addColumn<QList<QString>>("languages");
        QTest::addColumn<QString>("expected");
        const QString system = LanguageContext::systemLanguage();
        QTest::newRow("system language offered")
            << QList<QString>{available.last(), system} << system;
        // The list starts with the last available language, so the expected value is the head of
        // the list passed in and not of the available ones.
        QTest::newRow("system language not offered")
            << QList<QString>{available.last(), available.first()} << available.last();
    }

    void missingLanguageTakesSystemOrFirst()
    {
        QFETCH(QList<QString>, languages);
        QFETCH(QString, expected);
        const QString file = dir.filePath(QString("%1.xml").arg(QTest::currentDataTag()));
        SettingsWithLanguage s(file, true, languages);
        QVERIFY(s.reload());
        QCOMPARE(s.getLanguage(), expected);
        QCOMPARE(languageDescription(s)->defaultText, expected);
        // The system language may have no translation here; then only the stored value is checked.
        if (LanguageContext::hasLanguage(expected))
            QCOMPARE(LanguageContext::currentLanguage(), expected);
        // The chosen language was stored, and no restart warning was shown for it.
        QVERIFY(QFile::exists(file));
        QVERIFY(boxes.shown.isEmpty());

        // The reset returns to the language chosen at the first reload, since that became the
        // default.
        s.setLanguage("zz_ZZ");
        s.resetLanguage();
        QCOMPARE(s.getLanguage(), expected);
    }

    void storedLanguageWins()
    {
        const QString file = dir.filePath("stored.xml");
        {
            // Autosave stores the language without any reload, and the block ends the writer
            // before the file is read.
            SettingsWithLanguage writer(file, true, {available.first()});
            writer.setLanguage(available.last());
        }
        SettingsWithLanguage s(file, true, {available.first(), available.last()});
        QVERIFY(s.reload());
        QCOMPARE(s.getLanguage(), available.last());
        QCOMPARE(LanguageContext::currentLanguage(), available.last());
    }

    void changesSwitchKnownLanguagesOnly()
    {
        SettingsWithLanguage s(dir.filePath("change.xml"), true, available);
        QVERIFY(s.reload());
        // Has to differ from the current language, because setting an equal value would change
        // nothing and show no box.
        const QString other = s.getLanguage() == available.first() ? available.last()
                                                                   : available.first();
        // An unknown language is stored as a value, but shows no warning.
        s.setLanguage("qq_QQ");
        QCOMPARE(s.getLanguage(), QString("qq_QQ"));
        QVERIFY(boxes.shown.isEmpty());

        s.setLanguage(other);
        QCOMPARE(LanguageContext::currentLanguage(), other);
        QCOMPARE(boxes.shown.size(), 1);
        // Shown in the language that was just switched to.
        QCOMPARE(boxes.shown[0].text,
                 QCoreApplication::translate("SettingsWithLanguage",
                                             "Language will be changed on program restart"));
        QCOMPARE(boxes.shown[0].title, QGuiApplication::applicationDisplayName());
        QCOMPARE(boxes.shown[0].icon, QMessageBox::Warning);

        // A later reload runs the first-reload steps no more.
        languageDescription(s)->enums = {"kept"};
        QVERIFY(s.reload());
        QCOMPARE(languageDescription(s)->enums, QList<QString>{"kept"});
        QCOMPARE(boxes.shown.size(), 1);
    }

    void emptyListLeavesLanguageAlone()
    {
        // With no choices there is nothing to fall back on, so the first reload leaves the
        // language empty.
        SettingsWithLanguage s(dir.filePath("empty.xml"), true, {});
        QVERIFY(s.reload());
        QCOMPARE(s.getLanguage(), QString());
        QVERIFY(languageDescription(s)->enums.isEmpty());
    }
};

TARVEX_TEST_MAIN(TestSettingsLanguage)
#include "tst_settingslanguage.moc"
