#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for the life of
// the object, so QStandardPaths resolves inside it.
class TempHome
{
public:
    TempHome();
    ~TempHome();

    QString path() const { return dir.path(); }
    // The local application-data folder the program will use under this home.
    QString dataFolder() const;

private:
    QTemporaryDir dir;
    QByteArray oldHome;
};
