/*
 * Groups compiled translation files by the language code in their names and offers them in two
 * separate ways. setLanguage chooses a code and installs that language's files in the application,
 * along with its number format. translate and multilingualTranslate look texts up in a second set
 * of translators, loaded on first use and not installed, so their answers do not depend on the
 * current language. Both ways share one instance, whose constructor fills the file table.
 */
#include "core/language/LanguageContext.h"

#include "core/files/FileUtilities.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLocale>
#include <QTranslator>

bool LanguageContext::UseFilesInRootDir = true;

LanguageContext* LanguageContext::Instance()
{
    static LanguageContext* instance = new LanguageContext();
    return instance;
}

LanguageContext::LanguageContext()
{
    // ":" is the root of Qt's resources. Qt asks the translator installed last first, so after
    // setLanguage a file from the application folder, added below, overrides a compiled-in one.
    addFiles(FileUtilities::getFilesOfType(QStringLiteral(":"), QStringLiteral("qm"), true, true));
    if (UseFilesInRootDir)
        addFiles(FileUtilities::getFilesOfType(QCoreApplication::applicationDirPath(),
                                               QStringLiteral("qm"), true, true));
}

// Cuts by position, so a name has to end in a five-character code and ".qm": "app_ru_RU.qm" gives
// "ru_RU.qm", then "ru_RU".
QString LanguageContext::languageOfFile(const QString& path)
{
    return path.right(8).left(5);
}

void LanguageContext::addFiles(const QList<QString>& paths)
{
    for (const QString& path : paths)
        files[languageOfFile(path)].append(path);
}

QList<QString> LanguageContext::availableLanguages()
{
    // QMap keys come sorted already.
    return Instance()->files.keys();
}

bool LanguageContext::hasLanguage(QString code)
{
    return Instance()->files.contains(code);
}

QString LanguageContext::currentLanguage()
{
    return Instance()->current;
}

QLocale LanguageContext::numberLocale()
{
    return Instance()->numbers;
}

QLocale LanguageContext::NumberLocaleOf(const QString& code)
{
    QLocale locale = code.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                    : QLocale(code);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// QString::number writes a point whatever the locale, so swapping that one character is enough.
QString LanguageContext::decimalText(double value, char format, int precision)
{
    return QString::number(value, format, precision)
        .replace(QLatin1Char('.'), numberLocale().decimalPoint());
}

QString LanguageContext::systemLanguage()
{
    return QLocale::system().name();
}

// Matches codes exactly. With "en_US" and "ru_RU" available, a wish for "fr_FR" on a "de_DE"
// system passes both fallbacks and ends at the first entry, "en_US".
QString LanguageContext::chooseLanguage(const QString& language, const QList<QString>& available,
                                        const QString& systemLocale)
{
    if (available.contains(language))
        return language;
    for (const QString& fallback : {systemLocale, QStringLiteral("en-EN")}) {
        if (available.contains(fallback))
            return fallback;
    }
    return available.isEmpty() ? QString() : available.first();
}

QString LanguageContext::setLanguage(QString language)
{
    LanguageContext* context = Instance();
    const QString chosen = chooseLanguage(language, availableLanguages(), systemLanguage());
    // Without any files nothing is chosen; the current language then stays and is what the caller
    // gets back.
    if (!chosen.isEmpty())
        context->loadExistingLanguage(chosen);
    return context->current;
}

bool LanguageContext::loadExistingLanguage(QString code)
{
    if (!files.contains(code))
        return false;
    for (const QString& path : files.value(code)) {
        // installTranslator does not take ownership, so the application is the parent; a file that
        // fails to load is dropped and the others still count.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(path))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    current = code;
    numbers = NumberLocaleOf(code);
    // Number fields (spin boxes) write numbers as the language does ("0,5" in Russian),
    // those already made too: the application hands the change to its windows.
    QLocale::setDefault(numbers);
    // sendEvent delivers at once, so the code, the number format and the default locale must
    // already be set for handlers to see the new values.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(application, &change);
    }
    return true;
}

QString LanguageContext::AutoDetectLanguage(QString settingsFile)
{
    return detectLanguage(settingsFile, systemLanguage());
}

QString LanguageContext::storedLanguage(const QString& settingsFile)
{
    QFile file(settingsFile);
    if (settingsFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    // Compares the exact element text without parsing XML, so spaces inside the element prevent a
    // match.
    for (const QString& code : {QStringLiteral("en_US"), QStringLiteral("ru_RU")}) {
        if (text.contains(QStringLiteral("<Language>") + code + QStringLiteral("</Language>")))
            return code;
    }
    return QString();
}

QString LanguageContext::detectLanguage(const QString& settingsFile, const QString& systemLocale)
{
    const QString stored = storedLanguage(settingsFile);
    if (!stored.isEmpty())
        return stored;
    return systemLocale.startsWith(QStringLiteral("ru")) ? QStringLiteral("ru_RU")
                                                         : QStringLiteral("en_US");
}

void LanguageContext::loadAllTranslators()
{
    if (!translators.isEmpty())
        return;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        // Makes the entry even if no file loads, so translate knows the language and the check
        // above sees the work as done.
        QList<QTranslator*>& list = translators[it.key()];
        for (const QString& path : it.value()) {
            auto* translator = new QTranslator(QCoreApplication::instance());
            if (translator->load(path))
                list.append(translator);
            else
                delete translator;
        }
    }
}

// Returns the first non-empty translation among the language's files, else the text itself. An
// unknown code with hyphens gets one more try: "ru-RU" becomes "ru_RU", and with no hyphen left
// the loop ends.
QString LanguageContext::translate(QString context, QString text, QString language)
{
    LanguageContext* instance = Instance();
    instance->loadAllTranslators();
    const QByteArray contextBytes = context.toUtf8();
    const QByteArray textBytes = text.toLocal8Bit();
    for (QString code = language;;) {
        if (instance->translators.contains(code)) {
            for (QTranslator* translator : instance->translators.value(code)) {
                const QString answer = translator->translate(contextBytes.constData(),
                                                             textBytes.constData(), nullptr, -1);
                if (!answer.isEmpty())
                    return answer;
            }
            return text;
        }
        if (!code.contains('-'))
            return text;
        code.replace('-', '_');
    }
}

// A language without a translation gets no entry; the source text itself is stored under the empty
// key.
QMap<QString, QString> LanguageContext::multilingualTranslate(QString text, QString context)
{
    LanguageContext* instance = Instance();
    instance->loadAllTranslators();
    const QByteArray contextBytes = context.toUtf8();
    const QByteArray textBytes = text.toLocal8Bit();
    QMap<QString, QString> result;
    for (auto it = instance->translators.constBegin(); it != instance->translators.constEnd();
         ++it) {
        for (QTranslator* translator : it.value()) {
            const QString answer = translator->translate(contextBytes.constData(),
                                                         textBytes.constData(), nullptr, -1);
            if (!answer.isEmpty())
                result.insert(it.key(), answer);
        }
    }
    result.insert(QString(), text);
    return result;
}
