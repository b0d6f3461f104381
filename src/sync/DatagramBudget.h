#pragma once

#include <QHash>
#include <QtGlobal>

// How many datagrams may be acted on: a token bucket per source address and one
// for all of them, so that no sender, and no crowd of (possibly forged) senders,
// can make the receiver do more than a bounded amount of work per second. A
// datagram refused here should be dropped unread.
class DatagramBudget
{
public:
    struct Rate
    {
        // Datagrams a bucket may take at once, and how many it regains per second.
        double burst = 0;
        double perSecond = 0;
    };

    // The kept source buckets are bounded; sources beyond share one bucket.
    DatagramBudget(Rate perSource, Rate total, int maxSources);

    // Whether a datagram from `source` (an IPv4 address) may be acted on at
    // `nowMs` (a monotonic clock); takes a token from both buckets when it may.
    bool admit(quint32 source, qint64 nowMs);

    static constexpr Rate DefaultPerSource{20, 10};
    static constexpr Rate DefaultTotal{400, 200};
    static constexpr int DefaultMaxSources = 1024;

private:
    struct Bucket
    {
        double tokens = 0;
        qint64 refilledMs = 0;
    };

    static void refill(Bucket& bucket, const Rate& rate, qint64 nowMs);
    // The source's own bucket, or the shared one when the table is full.
    Bucket& bucketOf(quint32 source, qint64 nowMs);

    Rate perSource;
    Rate total;
    int maxSources;
    QHash<quint32, Bucket> sources;
    Bucket overflow;
    Bucket all;
};
