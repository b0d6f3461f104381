/*
 * Limits datagrams with token buckets that are refilled when looked at, from the time passed in,
 * and not by a timer. admit tops up the shared bucket first, then the source's own, and takes one
 * token from each when both have one.
 */
#include "sync/DatagramBudget.h"

#include <algorithm>

DatagramBudget::DatagramBudget(Rate sourceRate, Rate totalRate, int maxSourceBuckets)
    : perSource(sourceRate), total(totalRate), maxSources(std::max(1, maxSourceBuckets))
{
    overflow.tokens = perSource.burst;
    all.tokens = total.burst;
    sources.reserve(maxSources);
}

void DatagramBudget::refill(Bucket& bucket, const Rate& rate, qint64 nowMs)
{
    const qint64 elapsed = std::max<qint64>(0, nowMs - bucket.refilledMs);
    // At 10 per second, 250 ms give back 2.5 tokens; the burst caps what a long silence saves up.
    bucket.tokens = std::min(rate.burst, bucket.tokens + double(elapsed) * rate.perSecond / 1000.0);
    bucket.refilledMs = nowMs;
}

DatagramBudget::Bucket& DatagramBudget::bucketOf(quint32 source, qint64 nowMs)
{
    const auto known = sources.find(source);
    if (known != sources.end())
        return known.value();
    if (sources.size() >= maxSources) {
        // Buckets that have filled up again are no different from new ones.
        for (auto it = sources.begin(); it != sources.end();) {
            refill(it.value(), perSource, nowMs);
            it = it->tokens >= perSource.burst ? sources.erase(it) : std::next(it);
        }
        if (sources.size() >= maxSources)
            return overflow;
    }
    return sources.insert(source, Bucket{perSource.burst, nowMs}).value();
}

bool DatagramBudget::admit(quint32 source, qint64 nowMs)
{
    refill(all, total, nowMs);
    // A flood past the total costs no look-up.
    if (all.tokens < 1)
        return false;
    Bucket& own = bucketOf(source, nowMs);
    refill(own, perSource, nowMs);
    if (own.tokens < 1)
        return false;
    // Both buckets are charged only here, past both checks, so a refused datagram uses up no
    // token.
    own.tokens -= 1;
    all.tokens -= 1;
    return true;
}
