/*
 * Keeps the keys already told apart from the messages still waiting: takePending empties only the
 * messages, so a problem whose message was taken is not queued again.
 */
#include "core/settings/SettingsNotices.h"

SettingsNotices::SettingsNotices(QObject* parent) : QObject(parent) {}

SettingsNotices* SettingsNotices::Instance()
{
    static SettingsNotices* instance = new SettingsNotices();
    return instance;
}

bool SettingsNotices::report(const QString& key, const QString& message)
{
    if (told.contains(key))
        return false;
    told.insert(key);
    pending.append(message);
    emit reported(message);
    return true;
}

QStringList SettingsNotices::takePending()
{
    QStringList messages;
    messages.swap(pending);
    return messages;
}
