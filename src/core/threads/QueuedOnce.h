#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

// Calls a function from the event loop once, however often it was asked for before then:
// a connection that reads many pipelined requests lets the others have their turn first.
// The call is dropped with its context object.
class QueuedOnce
{
public:
    QueuedOnce(QObject* context, std::function<void()> call)
        : context(context)
        , call(std::move(call))
    {
    }

    void request()
    {
        if (pending)
            return;
        pending = true;
        QMetaObject::invokeMethod(
            context,
            [this]() {
                pending = false;
                call();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* context;
    std::function<void()> call;
    bool pending = false;
};
