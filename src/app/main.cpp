#include "app/AbstractStudioMain.h"
#include "app/TarvexSession.h"
#include "app/TarvexWindow.h"
#include "app/platform/TerminationSignals.h"

#include <QApplication>
#include <QSplashScreen>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // What a version resource of the executable gives on other platforms.
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVEX_VERSION));
    // Installed first: a stop request during start-up waits for the event loop.
    TerminationSignals* termination = TerminationSignals::Instance();

    QSplashScreen* splash = AbstractStudioMain::initApplication(
        QStringLiteral(":/images/tarvex-splash.png"), QSize(600, 300), QRect(0, 0, 500, 250));

    const TarvexSession session = TarvexSession::Start();
    bool stopped = false;
    TarvexWindow* window = session.window;
    auto stop = [window, &stopped] {
        // Closing saves tabs and settings and stops the services.
        window->close();
        stopped = true;
        QCoreApplication::quit();
    };
    if (termination) {
        QObject::connect(termination, &TerminationSignals::terminationRequested, window, stop);
        // Start-up may have turned the event loop already.
        if (termination->requested())
            stop();
    }
    // The splash waits for the window in a local event loop, where a stop request
    // may arrive too; quit() means nothing before exec().
    if (splash && !stopped)
        splash->finish(window);
    if (stopped)
        return 0;

    return app.exec();
}
