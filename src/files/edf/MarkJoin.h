#pragma once

#include <QString>

#include <functional>
#include <memory>

// One mark given to several files (every file of every device of a record): done runs
// once, when every file it was given to has written it (true), or as soon as one could not
// (false, with that file's reason); never before seal(), which the giver calls once it has
// handed out every part. A file that answers at once answers before seal() returns.
// Used on one thread.
class MarkJoin
{
public:
    using Done = std::function<void(bool written, const QString& why)>;

    explicit MarkJoin(Done done);

    // One file's share of the outcome; call it once.
    Done part() const;
    // A file refused the mark before it was given any: the outcome is that refusal.
    void fail(const QString& why) const;
    void seal() const;
    // done has run, with true: the giver was told the mark is written.
    bool answeredWritten() const;

private:
    struct State;
    std::shared_ptr<State> state;
};
