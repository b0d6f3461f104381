#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Receives URLs that QDesktopServices would hand to the system; install it with
// QDesktopServices::setUrlHandler(scheme, catcher, "open").
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};
