#include "core/server/HeldReply.h"

#include "core/server/HTWSCommand.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

struct HeldReply::State
{
    QPointer<QObject> context;
    Sender sender;
    bool completed = false;
    QJsonObject values;
    bool ok = false;

    ~State()
    {
        if (!completed)
            complete({{HTWSCommand::ErrorKey, DroppedError}}, false);
    }

    void complete(const QJsonObject& with, bool result)
    {
        if (completed)
            return;
        completed = true;
        values = with;
        ok = result;
        send();
    }

    void send()
    {
        if (!completed || !sender || !context)
            return;
        // From the event loop: whoever completes it may be inside another command.
        QMetaObject::invokeMethod(
            context.data(), [run = std::exchange(sender, {}), with = values, result = ok] {
                run(with, result);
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

void HeldReply::complete(const QJsonObject& values, bool ok) const
{
    if (state)
        state->complete(values, ok);
}

void HeldReply::sendWith(QObject* context, Sender sender) const
{
    if (!state)
        return;
    state->context = context;
    state->sender = std::move(sender);
    state->send();
}
