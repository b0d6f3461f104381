#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a Qt signal on the GUI thread, so a program
// stopped from a terminal closes its window the normal way and keeps its
// settings and tabs. The handler only writes to a pipe; a second signal, once
// the first was delivered, ends the process the default way. Open boxes are
// dismissed before the request goes out, so that nothing holds the quit back.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // The process-wide watcher, installed on first use; null when the pipe
    // cannot be made (the signals then keep their default action).
    static TerminationSignals* Instance();

    // The signal that asked to stop, 0 while none did; a request that came
    // before anyone listened is not lost.
    int requested() const { return received; }

signals:
    void terminationRequested(int signalNumber);

private:
    explicit TerminationSignals(int readEnd);
    void onReadable();
    static void dismissDialogs();

    QSocketNotifier* notifier = nullptr;
    int readFd = -1;
    int received = 0;
};
