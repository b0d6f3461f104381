/*
 * Settles the interface language once the settings have been read for the first time. The
 * constructor only hooks onFirstReload to the reloaded signal; that handler fills in the choices
 * and the default, passes the language on and only then starts to listen for changes by the user.
 */
#include "core/settings/SettingsWithLanguage.h"

#include "core/app/AppHelper.h"
#include "core/language/LanguageContext.h"
#include "core/settings/MetaDescription.h"

#include <QCoreApplication>

SettingsWithLanguage::SettingsWithLanguage(QString filePath, bool autoSave,
                                           QList<QString> languageList, QObject* parent,
                                           NTSettingsFormat format)
    : NTSettings(filePath, autoSave, parent, format), languages(std::move(languageList))
{
    // The connection ends after its first signal. Later reloads therefore neither choose the
    // default again nor connect onLanguageChanged a second time, which would show the message
    // twice.
    connect(this, &NTSettings::reloaded, this, &SettingsWithLanguage::onFirstReload,
            Qt::SingleShotConnection);
}

void SettingsWithLanguage::onFirstReload()
{
    if (MetaDescription* description = getPropertyByName(QStringLiteral("Language")))
        description->enums = languages;
    if (languages.isEmpty())
        return;

    const QString system = LanguageContext::systemLanguage();
    // With the languages "en" and "ru", a system set to "ru" gives "ru" and one set to "de" gives
    // "en", the first in the list.
    const QString chosen = languages.contains(system) ? system : languages.first();
    if (MetaDescription* description = getPropertyByName(QStringLiteral("Language")))
        description->defaultText = chosen;
    // Resetting goes back to the same language the description offers as default.
    LanguageDefault_ = chosen;
    // A language that was stored before is kept; only an empty one is filled in.
    if (getLanguage().isEmpty())
        setValue(QStringLiteral("Language"), chosen);
    LanguageContext::setLanguage(getLanguage());

    // Connected last, so that the value set just above does not bring up the restart message.
    connect(this, &SettingsWithLanguage::changedLanguage, this,
            &SettingsWithLanguage::onLanguageChanged);
}

void SettingsWithLanguage::onLanguageChanged(const QString& value)
{
    if (!LanguageContext::hasLanguage(value))
        return;
    LanguageContext::setLanguage(value);
    AppHelper::warningMessage(QCoreApplication::translate(
                                  "SettingsWithLanguage",
                                  "Language will be changed on program restart"),
                              QString(), QMessageBox::Warning);
}
