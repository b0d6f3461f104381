#pragma once

#include <QList>
#include <QLocale>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTranslator;

// The user-interface languages: finds the compiled translation files, installs
// the translators of one language and translates single texts into any
// available language on request.
class LanguageContext : public QObject
{
    Q_OBJECT
public:
    // When set before first use, translation files in the application's folder
    // count as well as the compiled-in ones.
    static bool UseFilesInRootDir;

    static LanguageContext* Instance();
    static QList<QString> availableLanguages();
    static bool hasLanguage(QString code);
    static QString currentLanguage();
    // Numbers written into a text of the interface language ("26,4" in a Russian one);
    // without a language, the program's English. No group separators.
    static QLocale numberLocale();
    // QString::number's text of a value with the decimal sign of numberLocale ("0,5").
    static QString decimalText(double value, char format = 'g', int precision = 6);
    static QLocale NumberLocaleOf(const QString& code);
    static QString systemLanguage();
    static QString setLanguage(QString language);
    // Runs before any settings object exists, so the file is read as plain text.
    static QString AutoDetectLanguage(QString settingsFile);
    static QString translate(QString context, QString text, QString language);
    static QMap<QString, QString> multilingualTranslate(QString text, QString context);

    // The language the settings file names in a form the start-up reads ("en_US" or
    // "ru_RU"), or empty when it names none: no file, no element, an unknown value.
    static QString storedLanguage(const QString& settingsFile);
    // The choice of AutoDetectLanguage for a given system locale name.
    static QString detectLanguage(const QString& settingsFile, const QString& systemLocale);
    // The code setLanguage settles on among the available ones (sorted); empty when none.
    static QString chooseLanguage(const QString& language, const QList<QString>& available,
                                  const QString& systemLocale);
    // Code of a translation file: the five characters before ".qm".
    static QString languageOfFile(const QString& path);

private:
    LanguageContext();
    void addFiles(const QList<QString>& paths);
    void loadAllTranslators();
    bool loadExistingLanguage(QString code);

    QMap<QString, QStringList> files;
    QString current;
    QLocale numbers = NumberLocaleOf(QString());
    QMap<QString, QList<QTranslator*>> translators;
};
