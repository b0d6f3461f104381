/*
 * Gathers socket bytes in one array and matches its allocation with a charge to the budget. Growth
 * charges the new room, copies, frees the old array and only then returns the old charge; emptying
 * returns what is left. The budget is held by plain pointer and must outlive the buffer, whose
 * destructor still calls it.
 */
#include "core/server/CountedBuffer.h"

#include <QAbstractSocket>

#include <algorithm>
#include <utility>

namespace {
constexpr qint64 Page = 4096;
}

CountedBuffer::CountedBuffer(ConnectionBudget* budgetOf, ConnectionBudget::Host hostOf)
    : budget(budgetOf), host(std::move(hostOf))
{
}

CountedBuffer::~CountedBuffer()
{
    clear();
}

qint64 CountedBuffer::readFrom(QAbstractSocket* socket, qint64 count, qint64 limit)
{
    // Past SmallBytes only what is there already stays whole: a single long head.
    const qint64 most = data.size() < SmallBytes ? std::min(SmallBytes, limit) : limit;
    count = std::min({count, socket->bytesAvailable(), most - qint64(data.size())});
    if (count <= 0)
        return 0;
    const qint64 needed = data.size() + count;
    if (data.isNull() || data.data_ptr().freeSpaceAtEnd() < count) {
        // 5000 bytes needed round up to two pages, 8192.
        const qint64 grown = needed <= SmallBytes ? (needed + Page - 1) / Page * Page
                                                  : std::max(needed, limit);
        // Counted before it is made, and the old allocation until it is freed.
        if (!budget->takeBytes(grown, host))
            return -1;
        QByteArray larger;
        larger.reserve(grown);
        larger.append(data);
        data.swap(larger);
        // After the swap this holds the old array, so it is freed before its charge goes back.
        larger = QByteArray();
        budget->giveBytes(room, host);
        room = grown;
    }
    const qsizetype old = data.size();
    data.resize(needed);
    const qint64 got = socket->read(data.data() + old, count);
    // A failed read counts as 0 bytes, which keeps -1 for a refused budget.
    data.resize(old + std::max<qint64>(got, 0));
    return std::max<qint64>(got, 0);
}

void CountedBuffer::remove(qint64 count)
{
    if (count >= data.size()) {
        clear();
        return;
    }
    data.remove(0, count);
}

void CountedBuffer::clear()
{
    data = QByteArray();
    budget->giveBytes(room, host);
    room = 0;
}
