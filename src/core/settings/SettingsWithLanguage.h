#pragma once

#include "core/settings/NTSettings.h"

#include <QList>
#include <QString>

// Settings that carry the user's interface language and hand it to the language
// service. The choices are the languages the application has translations for.
class SettingsWithLanguage : public NTSettings
{
    Q_OBJECT
    NT_SETTING(QString, Language, "")
    NT_INFO(Language, SpecialType, "StringList")

public:
    // `languages` should hold at least one language code; the choices, the
    // default and the UI language are settled by the first reload().
    SettingsWithLanguage(QString filePath, bool autoSave, QList<QString> languages,
                         QObject* parent = nullptr, NTSettingsFormat format = XML);

private:
    void onFirstReload();
    void onLanguageChanged(const QString& value);

    QList<QString> languages;
};
