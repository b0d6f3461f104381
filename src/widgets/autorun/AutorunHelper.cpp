#include "widgets/autorun/AutorunHelper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

struct HelperSettings
{
    QString program;
    int deadlineMs = 30000;
    int pollMs = 100;
};

HelperSettings& helper()
{
    static HelperSettings settings;
    return settings;
}

} // namespace

AutorunHelper::AutorunHelper(QString programPath) : store(AutorunPlatform::openStore())
{
    const QFileInfo info(programPath);
    name = info.fileName();
    if (info.exists()) {
        path = QDir::toNativeSeparators(info.absoluteFilePath());
        value = AutorunPlatform::commandFor(path);
    } else {
        path = programPath;
    }
}

bool AutorunHelper::isValid() const
{
    return store->value(name).isValid();
}

bool AutorunHelper::isInAutoRun() const
{
    const QVariant stored = store->value(name);
    return stored.isValid() && stored.toString() == value;
}

bool AutorunHelper::isPathValid() const
{
    return QFileInfo::exists(path);
}

QVariant AutorunHelper::settingsValue() const
{
    return store->value(name);
}

bool AutorunHelper::setInAutorun(bool enable)
{
    if (!isPathValid())
        return false;
    if (enable) {
        store->setValue(name, value);
        return isInAutoRun();
    }
    store->remove(name);
    return !isInAutoRun();
}

bool AutorunHelper::isAppInAutorun(QString path)
{
    return AutorunHelper(path).isInAutoRun();
}

bool AutorunHelper::isThisAppInAutorun()
{
    return isAppInAutorun(QCoreApplication::applicationFilePath());
}

bool AutorunHelper::setAppInAutorun(QString path, bool enable)
{
    return AutorunHelper(path).setInAutorun(enable);
}

bool AutorunHelper::setThisAppInAutorun(bool enable)
{
    return setAppInAutorun(QCoreApplication::applicationFilePath(), enable);
}

void AutorunHelper::setHelperProgram(const QString& path)
{
    helper().program = path;
}

QString AutorunHelper::helperProgram()
{
    if (!helper().program.isEmpty())
        return helper().program;
    return QCoreApplication::applicationDirPath() + QLatin1Char('/')
        + AutorunPlatform::helperFileName();
}

void AutorunHelper::setHelperWait(int deadlineMs, int pollMs)
{
    helper().deadlineMs = qMax(0, deadlineMs);
    helper().pollMs = qMax(1, pollMs);
}

bool AutorunHelper::setAppInAutorunUsingExe(QString path, bool enable, bool background)
{
    QStringList arguments{background ? QStringLiteral("-b") : QStringLiteral("-f"), path};
    if (!background)
        arguments.append(enable ? QStringLiteral("-y") : QStringLiteral("-n"));
    const QString program = helperProgram();
    if (!QProcess::startDetached(program, arguments, QCoreApplication::applicationDirPath())) {
        qWarning() << "Cannot start the autorun helper" << program;
        return false;
    }
    // The list is read anew each time; the event loop keeps running in between.
    const QDeadlineTimer deadline(helper().deadlineMs);
    while (isAppInAutorun(path) != enable && !deadline.hasExpired()) {
        QEventLoop loop;
        const qint64 pause = qBound(qint64(1), deadline.remainingTime(), qint64(helper().pollMs));
        QTimer::singleShot(int(pause), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return isAppInAutorun(path) == enable;
}

bool AutorunHelper::setThisAppInAutorunUsingExe(bool enable)
{
    return setAppInAutorunUsingExe(QCoreApplication::applicationFilePath(), enable, false);
}
