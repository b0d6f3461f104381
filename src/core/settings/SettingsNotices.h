#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// What went wrong at start or later that the user must hear of: a settings file that
// could not be read and was kept aside, changes that could not be saved, a port the
// command server could not open. The settings and the server report here; the
// application frame shows the messages once its window is up. Each problem is told
// once per run. GUI thread.
class SettingsNotices : public QObject
{
    Q_OBJECT
public:
    static SettingsNotices* Instance();

    // Queues the message unless one of the same key (the problem and the file) was
    // queued before; true when it was queued.
    bool report(const QString& key, const QString& message);
    // The messages not shown yet, oldest first; the queue is empty afterwards.
    QStringList takePending();

signals:
    // A new message is queued.
    void reported(QString message);

private:
    explicit SettingsNotices(QObject* parent = nullptr);

    QSet<QString> told;
    QStringList pending;
};
