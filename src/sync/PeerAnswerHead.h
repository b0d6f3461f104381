#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// The head of one answer from a peer's command server, read with the rules by
// which that server frames requests (its header-line reader, its Content-Length
// and Transfer-Encoding checks, lines ended by LF with an optional CR), so that
// the two sides never disagree on where an answer ends.
struct PeerAnswerHead
{
    int status = 0;
    // The body's length; -1 when it is framed otherwise (chunked, another coding,
    // or the end of the connection).
    qint64 length = -1;
    // The peer closes the connection after this answer.
    bool close = false;
    // The body is bytes as they are (application/octet-stream), not a JSON text.
    bool raw = false;

    // The size of the head with its empty line at the start of `bytes`, or -1
    // while the empty line has not come.
    static qsizetype measure(QByteArrayView bytes);
    // Reads a head as measured; false for one that is no HTTP/1.x answer or whose
    // framing is malformed or contradictory (an answer no reader could delimit).
    static bool parse(QByteArrayView text, PeerAnswerHead& head);
};
