/*
 * Runs the current test executable again under a Russian locale, with the test function names as
 * its arguments. An environment variable set for the child lets the same code tell which of the
 * two processes it is in.
 */
#include "support/DecimalCommaChild.h"

#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>

namespace {
const char* const marker = "TARVEX_DECIMAL_COMMA_CHILD";
}

bool DecimalCommaChild::run(const QStringList& testFunctions, QString* output)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the single LC_ variables, so a locale inherited from the parent
    // cannot win.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("ru_RU.UTF-8"));
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), testFunctions);
    const bool finished = child.waitForFinished(120000);
    // Read after a timeout too, so the log shows how far the child came.
    if (output)
        *output = QString::fromUtf8(child.readAll());
    return finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

bool DecimalCommaChild::active()
{
    // Only the variable's presence counts, not its value.
    return qEnvironmentVariableIsSet(marker);
}

QString DecimalCommaChild::withSystemSeparator(QString textWithPoints)
{
    return textWithPoints.replace(QLatin1Char('.'), QLocale::system().decimalPoint());
}
