/*
 * Builds one growing text from the streamed values and hashes it on request. Each operator returns
 * the object, so values can be chained, and their order is part of the digest. Hashing leaves the
 * text in place, so reset() has to come before a new set of values.
 */
#include "core/trigger/CryptographicHelper.h"

#include "core/settings/NTSettings.h"

CryptographicHelper::CryptographicHelper(QObject* parent) : QObject(parent) {}

CryptographicHelper& CryptographicHelper::operator<<(int value)
{
    internalString += QString::number(value) + QLatin1Char(';');
    return *this;
}

CryptographicHelper& CryptographicHelper::operator<<(float value)
{
    return *this << double(value);
}

CryptographicHelper& CryptographicHelper::operator<<(double value)
{
    // Six digits hide the float-to-double residue: 0.1f is added as "0.1;". Values that differ
    // only beyond them give the same text, as 1234567 and 1234568 both give "1.23457e+06;".
    internalString += QString::number(value, 'g', 6) + QLatin1Char(';');
    return *this;
}

CryptographicHelper& CryptographicHelper::operator<<(const QString& text)
{
    internalString += text + QLatin1Char(';');
    return *this;
}

CryptographicHelper& CryptographicHelper::operator<<(const QByteArray& utf8)
{
    return *this << QString::fromUtf8(utf8);
}

CryptographicHelper& CryptographicHelper::operator<<(const QList<int>& values)
{
    // {1, 2} adds "1;2;", the same as two single ints; an empty list adds nothing.
    for (int value : values)
        *this << value;
    return *this;
}

CryptographicHelper& CryptographicHelper::operator<<(NTSettings* settings)
{
    if (settings)
        *this << settings->saveToJsonString(QJsonDocument::Compact);
    return *this;
}

QString CryptographicHelper::encrypt(QCryptographicHash::Algorithm algorithm, QString text) const
{
    const QString& source = text.isEmpty() ? internalString : text;
    return QString::fromLatin1(QCryptographicHash::hash(source.toUtf8(), algorithm).toHex());
}

QString CryptographicHelper::encryptLatin(QCryptographicHash::Algorithm algorithm) const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(internalString.toLatin1(), algorithm).toHex());
}

void CryptographicHelper::reset()
{
    internalString.clear();
}
