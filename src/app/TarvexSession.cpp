#include "app/TarvexSession.h"

#include "app/TarvexModel.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"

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
