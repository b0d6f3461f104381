/*
 * Scans each chunk for brace bytes and lets collect gather the bytes between them in pending,
 * which survives from call to call. For example "{ab}{c" completes "ab" and keeps "c" for the next
 * chunk. The overflowed flag makes collect ignore input until split meets a brace.
 */
#include "devices/dongle/BracketedMessage.h"

#include <QDebug>

#include <algorithm>

BracketedMessage::BracketedMessage(QObject* parent) : QObject(parent)
{
}

QList<QByteArray> BracketedMessage::split(const QByteArray& data)
{
    const char* at = data.constData();
    const char* const end = at + data.size();
    while (at < end) {
        const char* brace =
            std::find_if(at, end, [](char c) { return c == '{' || c == '}'; });
        collect(at, brace);
        if (brace == end)
            break;
        if (!overflowed && !pending.isEmpty())
            completed.append(pending);
        pending.clear();
        overflowed = false;
        at = brace + 1;
    }
    QList<QByteArray> result;
    // The swap empties completed before the signals go out, so a slot that calls clear or split
    // cannot change the list being walked.
    result.swap(completed);
    for (const QByteArray& message : std::as_const(result))
        emit messageReceived(message);
    return result;
}

void BracketedMessage::clear()
{
    pending.clear();
    completed.clear();
    overflowed = false;
}

void BracketedMessage::collect(const char* begin, const char* end)
{
    if (overflowed || begin == end)
        return;
    if (pending.size() + (end - begin) > MaxPendingBytes) {
        // No reply or frame is that long: the stream lost its braces.
        qDebug() << "Dongle message without end dropped after" << MaxPendingBytes << "bytes";
        pending.clear();
        overflowed = true;
        return;
    }
    pending.append(begin, end - begin);
}
