/*
 * Merges the results of several writes into one answer: parts and the seal report to one shared
 * state, which calls done at most once.
 */
#include "files/edf/MarkJoin.h"

struct MarkJoin::State
{
    Done done;
    int open = 0;
    bool sealed = false;
    bool failed = false;
    bool told = false;
    QString why;

    void settle(bool written, const QString& reason)
    {
        if (!written && !failed) {
            failed = true;
            why = reason;
        }
        // Success waits for the seal and for open to reach 0; once sealed, a failure is told
        // without waiting for the other parts.
        if (told || !sealed || (!failed && open > 0))
            return;
        told = true;
        if (done)
            done(!failed, why);
    }
};

MarkJoin::MarkJoin(Done done) : state(std::make_shared<State>())
{
    state->done = std::move(done);
}

MarkJoin::Done MarkJoin::part() const
{
    ++state->open;
    return [state = state](bool written, const QString& why) {
        --state->open;
        state->settle(written, why);
    };
}

void MarkJoin::fail(const QString& why) const
{
    state->settle(false, why);
}

void MarkJoin::seal() const
{
    state->sealed = true;
    state->settle(true, QString());
}

bool MarkJoin::answeredWritten() const
{
    return state->told && !state->failed;
}
