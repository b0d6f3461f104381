#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

// Cuts the byte stream of a dongle into messages: every "{" or "}" ends the message
// collected so far, so messages are the non-empty runs between brace bytes. An
// unfinished message waits for the next call; one that grows beyond MaxPendingBytes
// without a brace is dropped up to the next brace.
class BracketedMessage : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxPendingBytes = 64 * 1024;

    explicit BracketedMessage(QObject* parent = nullptr);

    // The messages this data completes, in order; each is also emitted.
    QList<QByteArray> split(const QByteArray& data);
    void clear();
    qsizetype pendingBytes() const { return pending.size(); }

signals:
    void messageReceived(QByteArray msg);

private:
    void collect(const char* begin, const char* end);

    QByteArray pending;
    QList<QByteArray> completed;
    bool overflowed = false;
};
