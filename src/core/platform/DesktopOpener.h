#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// Opens the local files and folders the program hands to QDesktopServices with the
// desktop's opener, xdg-open, and judges it by its exit status rather than by its start:
// an opener that finds no program for the file (exit status 3) is a failure the user is
// told of. The status arrives later; nothing waits for it.
class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    // onFailure gets the local path that could not be opened.
    explicit DesktopOpener(std::function<void(const QString&)> onFailure,
                           QObject* parent = nullptr);

    // Makes one opener, owned by the application, the handler of every file URL.
    static void Install(std::function<void(const QString&)> onFailure);

public slots:
    void open(const QUrl& url);

private:
    std::function<void(const QString&)> failed;
};
