#include "app/AbstractStudioMain.h"
#include "app/TarvexSession.h"
#include "app/platform/TerminationSignals.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // What a version resource of the executable gives on other platforms.
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEX_VERSION));
    // Installed first: a stop request during start-up waits for the event loop.
    TerminationSignals::Instance();

    QSplashScreen* splash = AbstractStudioMain::initApplication(
        QStringLiteral(":/images/tarvex-splash.png"), QSize(600, 300), QRect(0, 0, 500, 250));

    const TarvexSession session = TarvexSession::Start();
    return session.exec(splash);
}
