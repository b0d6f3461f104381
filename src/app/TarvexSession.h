#pragma once

class QSplashScreen;
class TarvexModel;
class TarvexView;
class TarvexWindow;

// One run of the application as main makes it: the model with its settings
// and server, the main window and the view, set up so that the pages of the
// last session (or the start page) are open and the window is shown.
struct TarvexSession
{
    TarvexModel* model = nullptr;
    TarvexWindow* window = nullptr;
    TarvexView* view = nullptr;

    // Needs the application object and the bootstrap; the caller owns the three.
    static TarvexSession Start();

    // Runs the event loop until the window closes or SIGTERM or SIGINT closes it, the
    // splash (when given) finishing on the window; returns the exit code.
    int exec(QSplashScreen* splash = nullptr) const;
};
