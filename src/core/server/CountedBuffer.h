#pragma once

#include "core/server/ConnectionBudget.h"

#include <QByteArray>
#include <QByteArrayView>

class QAbstractSocket;

// What a connection has read of its socket and not yet taken apart. Its allocation, slack
// included, counts in the server's budget from before it is made until it is freed, and it
// is freed whenever it is emptied, so that what a connection holds is what it counts.
class CountedBuffer
{
public:
    // Below this a buffer grows in pages; past it, at once to the most it may hold, so that
    // a long head is copied to grow only once.
    static constexpr qint64 SmallBytes = 64 * 1024;

    CountedBuffer(ConnectionBudget* budget, ConnectionBudget::Host host);
    ~CountedBuffer();
    CountedBuffer(const CountedBuffer&) = delete;
    CountedBuffer& operator=(const CountedBuffer&) = delete;

    // Reads at most `count` bytes of the socket, the buffer holding at most SmallBytes, or
    // `limit` once it holds that much; the number read, or -1, and nothing read, when the
    // budget has no room for its growth. A caller reads only while what the buffer holds
    // is not yet whole (a line, a head), so that only a long one makes it grow past that.
    qint64 readFrom(QAbstractSocket* socket, qint64 count, qint64 limit);
    // Drops `count` bytes from the front.
    void remove(qint64 count);
    void clear();

    const QByteArray& bytes() const { return data; }
    qsizetype size() const { return data.size(); }
    bool isEmpty() const { return data.isEmpty(); }
    char at(qsizetype i) const { return data.at(i); }
    const char* constData() const { return data.constData(); }
    qsizetype indexOf(char c, qsizetype from = 0) const { return data.indexOf(c, from); }
    // The bytes counted for it now.
    qint64 counted() const { return room; }

private:
    ConnectionBudget* budget;
    ConnectionBudget::Host host;
    QByteArray data;
    qint64 room = 0;
};
