/*
 * Checks how a language code is picked at start-up and how texts are then translated with it. The
 * code named in a settings file wins over the locale, a code without translation files falls back
 * to one that has them, and setLanguage puts the result into the application's translators. Slots
 * ending in _data fill the rows that the slot of the same name runs through. Installed translators
 * stay for the whole process, so the two slots that call setLanguage come last and the one after
 * the other starts with English still in place.
 */
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

class TestLanguage : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole test object and is deleted with it. The helper below reuses
    // one file name in it, so a path returned earlier shows whatever content was written last.
    QTemporaryDir dir;

    // Null content stands for "no settings file": the path is returned but nothing exists there.
    // Empty content is different and creates a file of zero bytes.
    QString settingsFile(const QString& content)
    {
        const QString path = dir.filePath("Settings.xml");
        // Slots and rows share the path, so a file left by the row before would otherwise be found
        // by a row that wants none.
        QFile::remove(path);
        if (content.isNull())
            return path;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(content.toUtf8());
        // The QFile goes out of scope here, which flushes and closes it, so the code under test
        // can read the complete content.
        return path;
    }

private slots:
    void detectsLanguageFromSettingsFileBeforeLocale_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        const QString ru = "<Settings><Language>ru_RU</Language></Settings>";
        const QString en = "<Settings><Language>en_US</Language></Settings>";
        // What the file names in a form the start-up reads; the locale decides otherwise.
        QTest::addColumn<QString>("stored");
        // Without a file the locale decides by its language part: "ru_UA" gives "ru_RU", and
        // "de_DE" ends at "en_US". The match is case-sensitive, so "RU_ru" counts as not Russian.
        QTest::newRow("no file, ru_UA") << QString() << "ru_UA" << "ru_RU" << "";
        QTest::newRow("no file, de_DE") << QString() << "de_DE" << "en_US" << "";
        QTest::newRow("no file, RU upper case") << QString() << "RU_ru" << "en_US" << "";
        QTest::newRow("file ru, locale en") << ru << "en_US" << "ru_RU" << "ru_RU";
        QTest::newRow("file en, locale ru") << en << "ru_RU" << "en_US" << "en_US";
        // The Russian tag comes first and the locale is Russian too, yet English wins when both
        // tags are present.
        QTest::newRow("both tags") << ru + en << "ru_RU" << "en_US" << "en_US";
        // A code other than the two known ones is treated as if the file named nothing, so the
        // Russian locale decides.
        QTest::newRow("other language") << "<Language>de_DE</Language>" << "ru_RU" << "ru_RU"
                                        << "";
        QTest::newRow("number") << "<Language>1</Language>" << "en_US" << "en_US" << "";
        QTest::newRow("empty file") << "" << "de_DE" << "en_US" << "";
    }

    void detectsLanguageFromSettingsFileBeforeLocale()
    {
        QFETCH(QString, content);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QFETCH(QString, stored);
        QCOMPARE(LanguageContext::detectLanguage(settingsFile(content), locale), expected);
        QCOMPARE(LanguageContext::storedLanguage(settingsFile(content)), stored);
    }

    void autoDetectReadsSettingsFile()
    {
        const QString path = settingsFile("<Language>ru_RU</Language>");
        // No locale is passed here. The file has to name a language, or the result would depend on
        // the machine running the test.
        QCOMPARE(LanguageContext::AutoDetectLanguage(path), QString("ru_RU"));
    }

    void fallsBackWhenLanguageHasNoFiles_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        // The order of choice is the requested code, then the system's, then the first in the
        // list. Codes match exactly: "ru-RU" and "ru_RU" are two entries.
        QTest::newRow("available") << "ru-RU" << "en_US" << "ru-RU";
        QTest::newRow("system has files") << "de-DE" << "en_US" << "en_US";
        QTest::newRow("first in sorted order") << "de-DE" << "fr_FR" << "en-US";
    }

    void fallsBackWhenLanguageHasNoFiles()
    {
        QFETCH(QString, requested);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        QList<QString> four = {"ru_RU", "en-US", "ru-RU", "en_US"};
        // '-' sorts before '_', which gives en-US, en_US, ru-RU, ru_RU. That is why "de-DE" on an
        // "fr_FR" system ends at "en-US".
        std::sort(four.begin(), four.end());
        QCOMPARE(LanguageContext::chooseLanguage(requested, four, system), expected);
        QCOMPARE(LanguageContext::chooseLanguage(requested, {}, system), QString());
    }

    void codeIsTakenFromFileName()
    {
        QCOMPARE(LanguageContext::languageOfFile(":/translations/Tarvex_ru-RU.qm"),
                 QString("ru-RU"));
        // The code itself may contain an underscore: cutting at the last one would leave just
        // "US".
        QCOMPARE(LanguageContext::languageOfFile("/x/module_en_US.qm"), QString("en_US"));
    }

    void compiledInTranslationsAreFound()
    {
        const QList<QString> languages = LanguageContext::availableLanguages();
        QVERIFY2(languages.contains("en-US") && languages.contains("ru-RU"),
                 qPrintable(languages.join(',')));
        QVERIFY(LanguageContext::hasLanguage("ru-RU"));
        // Codes are compared with case, so a differently written region is a different language.
        QVERIFY(!LanguageContext::hasLanguage("ru-ru"));
    }

    void translatesIntoRequestedLanguage_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ru") << "Generic" << "Cancel" << "ru-RU" << "Отмена";
        // The source text works as a key: even in English, "System" is shown as "System defined".
        QTest::newRow("en") << "ColorThemeEnum" << "System" << "en-US" << "System defined";
        QTest::newRow("ru theme") << "ColorThemeEnum" << "Dark" << "ru-RU" << "Тёмная";
        QTest::newRow("studio") << "Studio" << "PageSettings" << "ru-RU" << "Настройки";
        // Where nothing matches, the source text comes back unchanged. That covers a language
        // without a file, an unknown text, and a known text asked for in another context, as
        // "Cancel" exists under Generic but not under Studio.
        QTest::newRow("no file for code") << "Generic" << "Cancel" << "de-DE" << "Cancel";
        QTest::newRow("unknown text") << "Generic" << "Nothing like it" << "ru-RU"
                                      << "Nothing like it";
        QTest::newRow("wrong context") << "Studio" << "Cancel" << "ru-RU" << "Cancel";
    }

    void translatesIntoRequestedLanguage()
    {
        QFETCH(QString, context);
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        QCOMPARE(LanguageContext::translate(context, text, language), expected);
    }

    void multilingualTranslateListsEveryLanguage()
    {
        const QMap<QString, QString> yes =
            LanguageContext::multilingualTranslate("Yes", "Generic");
        QCOMPARE(yes.value(""), QString("Yes"));
        QCOMPARE(yes.value("ru-RU"), QString("Да"));
        QCOMPARE(yes.value("en-US"), QString("Yes"));
        const QMap<QString, QString> none =
            LanguageContext::multilingualTranslate("Nothing like it", "Generic");
        // Languages that have no translation of the text get no entry, so neither "ru-RU" nor
        // "en-US" appears among the keys.
        QCOMPARE(none.keys(), QList<QString>{""});
    }

    void setLanguageInstallsTranslators()
    {
        QCOMPARE(LanguageContext::setLanguage("ru-RU"), QString("ru-RU"));
        QCOMPARE(LanguageContext::currentLanguage(), QString("ru-RU"));
        QCOMPARE(QCoreApplication::translate("Generic", "Cancel"), QString("Отмена"));
        QCOMPARE(QCoreApplication::translate("ColorThemeEnum", "Light"), QString("Светлая"));

        // A language set later takes precedence for the texts it covers.
        QCOMPARE(LanguageContext::setLanguage("en-US"), QString("en-US"));
        // English "Cancel" equals its source text, but the check still tells the two apart: were
        // the Russian translator asked first, the answer would be "Отмена".
        QCOMPARE(QCoreApplication::translate("Generic", "Cancel"), QString("Cancel"));
    }

    void startUpDetectionFeedsSetLanguage()
    {
        // The start-up turns the detected "ru_RU" into the file code "ru-RU".
        QString detected =
            LanguageContext::AutoDetectLanguage(settingsFile("<Language>ru_RU</Language>"));
        detected.replace('_', '-');
        // English is still set from the slot before, so the Russian text below proves that this
        // call changed the language again.
        QCOMPARE(LanguageContext::setLanguage(detected), QString("ru-RU"));
        QCOMPARE(QCoreApplication::translate("Studio", "PageAbout"), QString("О программе"));
    }
};

TARVEX_TEST_MAIN(TestLanguage)
#include "tst_language.moc"
