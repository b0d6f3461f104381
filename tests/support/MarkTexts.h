#pragma once

#include <QChar>
#include <QString>

// A mark's text of `bytes` UTF-8 bytes that starts with its name, so a mark out of place
// shows; filled with two-byte letters when multiByte (a last byte of one-byte letters
// where a two-byte one would not fit).
inline QString SizedMarkText(const QString& name, int bytes, bool multiByte = false)
{
    QString text = name;
    const QChar fill = multiByte ? QChar(0x0436) : QLatin1Char('x');
    while (text.toUtf8().size() + (multiByte ? 2 : 1) <= bytes)
        text += fill;
    while (text.toUtf8().size() < bytes)
        text += QLatin1Char('y');
    return text;
}
