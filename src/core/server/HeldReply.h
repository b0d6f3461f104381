#pragma once

#include "core/server/PreparedValue.h"

#include <QJsonObject>

#include <functional>
#include <memory>

class QObject;

// A command's answer that is not ready when the command returns, such as a stop that
// ends once the camera has written its file. The command takes it while it runs
// (HTWSCommand::holdReply) and completes it later; the server keeps the client waiting
// meanwhile, without running anything else of that client, and answers from the event
// loop. A client that has gone by then loses its answer; a reply whose last copy goes
// without being completed is answered as failed.
//
// It is made on the GUI thread and may be completed, copied and let go on any thread:
// whatever it does with the server happens on the GUI thread.
class HeldReply
{
public:
    static inline const QString DroppedError =
        QStringLiteral("The command ended before it could answer");

    HeldReply() = default;

    bool isValid() const { return bool(state); }
    // Adds `values` to the reply and sends it with `ok` as its "result"; only the first
    // call counts. A long member may come made already (`prepared`), so that the GUI
    // thread only copies it into the reply.
    void complete(const QJsonObject& values, bool ok, PreparedValue prepared = {}) const;

    // The server's side: how the reply is sent, run queued on `context` once the reply
    // is complete (at once, queued, when it is already).
    using Sender =
        std::function<void(const QJsonObject& values, bool ok, PreparedValue prepared)>;
    void sendWith(QObject* context, Sender sender) const;
    // Keeps `what` (room taken in the server's budget for the answer) until just before
    // the answer is made, or until the reply is let go unanswered.
    void keepUntilSent(std::shared_ptr<void> what) const;

    static HeldReply Make();

private:
    struct State;
    std::shared_ptr<State> state;
};
