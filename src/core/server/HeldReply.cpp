#include "core/server/HeldReply.h"

#include "core/server/HTWSCommand.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

namespace {

// Runs `work` on the thread of the application object, the one replies are made on.
template <typename Work>
void onGuiThread(Work&& work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::forward<Work>(work), Qt::QueuedConnection);
}

bool isGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// Touched only on the GUI thread, but for its last copy, which may go anywhere.
struct HeldReply::State
{
    QPointer<QObject> context;
    Sender sender;
    std::shared_ptr<void> kept;
    bool completed = false;
    QJsonObject values;
    bool ok = false;
    PreparedValue prepared;

    ~State()
    {
        if (isGuiThread()) {
            if (!completed)
                complete({{HTWSCommand::ErrorKey, DroppedError}}, false, {});
            return;
        }
        // Let go on a worker: the server's side of it is the GUI thread's, where the
        // context may be going at this very moment.
        onGuiThread([context = std::move(context), sender = std::move(sender),
                     kept = std::move(kept), completed = completed]() mutable {
            kept.reset();
            if (!completed && sender && context)
                sender({{HTWSCommand::ErrorKey, DroppedError}}, false, {});
        });
    }

    void complete(const QJsonObject& with, bool result, PreparedValue made)
    {
        if (completed)
            return;
        completed = true;
        values = with;
        ok = result;
        prepared = std::move(made);
        send();
    }

    void send()
    {
        if (!completed || !sender || !context)
            return;
        // From the event loop: whoever completes it may be inside another command. What
        // was kept for the answer makes room for it just before it is made.
        QMetaObject::invokeMethod(
            context.data(),
            [run = std::exchange(sender, {}), kept = std::exchange(kept, {}), with = values,
             result = ok, made = std::exchange(prepared, {})]() mutable {
                kept.reset();
                run(with, result, std::move(made));
            },
            Qt::QueuedConnection);
    }
};

HeldReply HeldReply::Make()
{
    HeldReply reply;
    reply.state = std::make_shared<State>();
    return reply;
}

void HeldReply::complete(const QJsonObject& values, bool ok, PreparedValue prepared) const
{
    if (!state)
        return;
    if (isGuiThread()) {
        state->complete(values, ok, std::move(prepared));
        return;
    }
    onGuiThread([kept = state, values, ok, made = std::move(prepared)]() mutable {
        kept->complete(values, ok, std::move(made));
    });
}

void HeldReply::sendWith(QObject* context, Sender sender) const
{
    if (!state)
        return;
    state->context = context;
    state->sender = std::move(sender);
    state->send();
}

void HeldReply::keepUntilSent(std::shared_ptr<void> what) const
{
    if (state)
        state->kept = std::move(what);
}
