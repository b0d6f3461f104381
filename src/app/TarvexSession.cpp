#include "app/TarvexSession.h"

#include "app/TarvexModel.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "app/platform/TerminationSignals.h"

#include <QApplication>
#include <QSplashScreen>

#include <memory>

TarvexSession TarvexSession::Start()
{
    TarvexSession session;
    session.model = new TarvexModel();
    session.model->init();
    session.window = new TarvexWindow();
    session.view = new TarvexView();
    session.view->setup(session.model, session.window);
    return session;
}

int TarvexSession::exec(QSplashScreen* splash) const
{
    TerminationSignals* termination = TerminationSignals::Instance();
    // Outlives this call: the connection below stays with the window.
    const auto stopped = std::make_shared<bool>(false);
    TarvexWindow* target = window;
    auto stop = [target, stopped] {
        // Closing ends every record and saves tabs and settings, as a user's close does.
        target->close();
        *stopped = true;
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
    if (splash && !*stopped)
        splash->finish(window);
    if (*stopped)
        return 0;
    return QApplication::exec();
}
