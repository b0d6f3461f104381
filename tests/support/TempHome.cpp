/*
 * Points HOME and the XDG folders into a temporary folder, so that paths looked up through
 * QStandardPaths land there.
 */
#include "support/TempHome.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdlib>

TempHome::TempHome() : oldHome(qgetenv("HOME"))
{
    const QByteArray home = dir.path().toUtf8();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_RUNTIME_DIR", home + "/.runtime");
    // The folder has to exist before its permissions can be set; Qt expects a runtime folder open
    // to its owner alone.
    QDir(dir.path()).mkpath(".runtime");
    QFile::setPermissions(dir.path() + "/.runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TempHome::~TempHome()
{
    qputenv("HOME", oldHome);
}

QString TempHome::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}
