/*
 * Reads the shared version checker's last answer and passes it on as signals, keeping the link for
 * a later click. Owners connect to the signals before start(), which may emit at once.
 */
#include "widgets/update/NewVersionChecker.h"

#include "core/update/VersionChecker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QUrl>

NewVersionChecker::NewVersionChecker(QString text, QObject* parent)
    : QObject(parent), preliminaryText(std::move(text))
{
}

void NewVersionChecker::start()
{
    // Queued, so applyLastVersion() runs from this object's event loop and reads the answer
    // current at that moment.
    connections << connect(VersionChecker::Instance(), &VersionChecker::versionFound, this,
                           &NewVersionChecker::applyLastVersion, Qt::QueuedConnection);
    if (VersionChecker::LastVersion().valid)
        applyLastVersion();
    else
        VersionChecker::StartChecking(true, 600);
}

void NewVersionChecker::action()
{
    if (link.isEmpty())
        return;
    const QUrl url(link);
    // The link comes from the network: never hand a file or program to the shell.
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        qDebug() << "New version link ignored, not a web address:" << link;
        return;
    }
    QDesktopServices::openUrl(url);
}

void NewVersionChecker::setPreliminaryText(QString text)
{
    preliminaryText = std::move(text);
}

void NewVersionChecker::applyLastVersion()
{
    const VersionInfo info = VersionChecker::LastVersion();
    if (info.valid) {
        link = info.link;
        QString text = preliminaryText;
        // Without a preliminary text the translated application name and a space lead: name App
        // and version 1.2 give "App 1.2". A given text gets no space added.
        if (text.isEmpty()) {
            const QByteArray name = QCoreApplication::applicationName().toLocal8Bit();
            text = QCoreApplication::translate("Generic", name.constData()) + QLatin1Char(' ');
        }
        emit onSetText(text + info.version);
        emit onSetTooltip(tr("Click to download new version") + QLatin1Char(' ') + info.version);
    }
    // Sent last, so text and tool tip go out before anything appears. An invalid answer changes
    // only the visibility; the link and caption stay.
    emit onSetVisible(info.valid);
}
