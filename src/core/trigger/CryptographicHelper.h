#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QObject>
#include <QString>

class NTSettings;

// Collects values as text, each followed by ";", and digests that text, e.g. to
// tell whether a set of parameters has changed.
class CryptographicHelper : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit CryptographicHelper(QObject* parent = nullptr);

    CryptographicHelper& operator<<(int value);
    // General notation, 6 significant digits, "." as decimal point.
    CryptographicHelper& operator<<(float value);
    CryptographicHelper& operator<<(double value);
    CryptographicHelper& operator<<(const QString& text);
    CryptographicHelper& operator<<(const QByteArray& utf8);
    CryptographicHelper& operator<<(const QList<int>& values);
    // The settings as compact JSON; nothing for a null pointer.
    CryptographicHelper& operator<<(NTSettings* settings);

    // Lower-case hex digest of `text`, or of the collected text when `text` is empty.
    QString encrypt(QCryptographicHash::Algorithm algorithm, QString text = QString()) const;
    // Lower-case hex digest of the collected text as Latin-1.
    QString encryptLatin(QCryptographicHash::Algorithm algorithm) const;
    QString getInternalString() const { return internalString; }
    void reset();

private:
    QString internalString;
};
