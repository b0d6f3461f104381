// The autorun helper program: brings a program's start-up entry into the
// requested state with the rights the platform asks for that.
//   -f <program> -y   add the entry
//   -f <program> -n   remove the entry
//   -b <program>      change nothing; exit code 0 when the entry is in place
// Exit code 0 on success, 1 when the list does not show the state, 2 on bad usage.

#include "widgets/autorun/AutorunHelper.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    const QString mode = arguments.value(0);
    const QString program = arguments.value(1);
    if (program.isEmpty()) {
        QTextStream(stderr) << "usage: -f <program> -y|-n, or -b <program>\n";
        return 2;
    }
    if (mode == QStringLiteral("-b"))
        return AutorunHelper::isAppInAutorun(program) ? 0 : 1;
    const QString state = arguments.value(2);
    if (mode != QStringLiteral("-f")
        || (state != QStringLiteral("-y") && state != QStringLiteral("-n"))) {
        QTextStream(stderr) << "usage: -f <program> -y|-n, or -b <program>\n";
        return 2;
    }
    return AutorunHelper::setAppInAutorun(program, state == QStringLiteral("-y")) ? 0 : 1;
}
