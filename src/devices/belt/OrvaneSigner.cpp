/*
 * Encrypts data with AES-128-CBC under one of two keys, picked by device kind, to form the belt
 * signatures. The keys arrive as hexadecimal text from the settings, are decoded at construction
 * and decoded again on each settings signal, so a call uses the keys of the latest read. One
 * OpenSSL context serves all calls, and no lock guards it or the keys, so calls must not overlap.
 */
#include "devices/belt/OrvaneSigner.h"

#include <QCoreApplication>

#include <openssl/evp.h>

#include "core/console/GlobalConsole.h"
#include "devices/belt/BeltSigningSettings.h"

namespace {

constexpr int BlockBytes = 16;

} // namespace

OrvaneSigner& OrvaneSigner::Instance()
{
    // Never destroyed, like the other services: devices may sign until the very end.
    static OrvaneSigner* signer = new OrvaneSigner();
    return *signer;
}

OrvaneSigner::OrvaneSigner()
    : m_settings(std::make_unique<BeltSigningSettings>()), context(EVP_CIPHER_CTX_new())
{
    m_settings->reload();
    readKeys();
    // The settings object is the context of both connections and belongs to this signer, so the
    // captured pointer does not outlive its target. Either signal decodes both keys again, which
    // also reports a still malformed key again.
    QObject::connect(m_settings.get(), &NTSettings::propertyChanged, m_settings.get(),
                     [this] { readKeys(); });
    QObject::connect(m_settings.get(), &NTSettings::reloaded, m_settings.get(),
                     [this] { readKeys(); });
}

OrvaneSigner::~OrvaneSigner()
{
    EVP_CIPHER_CTX_free(context);
}

void OrvaneSigner::readKeys()
{
    beltKey = decodeKey(m_settings->getBeltSigningKey(), m_settings->defaultBeltSigningKey(),
                        QStringLiteral("BeltSigningKey"));
    sensorKey = decodeKey(m_settings->getSensorSigningKey(),
                          m_settings->defaultSensorSigningKey(),
                          QStringLiteral("SensorSigningKey"));
}

QByteArray OrvaneSigner::decodeKey(const QString& hex, const QString& fallback,
                                   const QString& settingName)
{
    const QByteArray text = hex.trimmed().toLatin1();
    const QByteArray key = QByteArray::fromHex(text);
    // fromHex skips what is not a digit, so the length alone proves nothing.
    if (text.size() == 2 * KeyBytes && key.size() == KeyBytes && key.toHex() == text.toLower())
        return key;
    // The value itself is a secret: only the setting is named.
    GlobalConsole::writeItem(
        QCoreApplication::translate("OrvaneSigner",
                                    "The setting %1 is not 32 hexadecimal digits; the "
                                    "built-in key signs the belt packets.")
            .arg(settingName),
        QStringLiteral("BLE_DEVICE"));
    return QByteArray::fromHex(fallback.toLatin1());
}

QByteArray OrvaneSigner::encrypt(const QByteArray& data, OrvaneCatalog::OrvaneType type)
{
    return encrypt(data, type == OrvaneCatalog::EEGBelt ? beltKey : sensorKey);
}

QByteArray OrvaneSigner::encrypt(const QByteArray& data, const QByteArray& key)
{
    if (key.size() != KeyBytes || !context)
        return {};
    QByteArray input = data;
    // An input of 20 bytes gains 12 zero bytes; a 32-byte digest gains none.
    if (input.size() % BlockBytes != 0)
        input.append(QByteArray(BlockBytes - input.size() % BlockBytes, '\0'));
    static const unsigned char zeroVector[BlockBytes] = {};
    QByteArray output(input.size(), '\0');
    int written = 0;
    int last = 0;
    // Each call initialises the context afresh, so no chaining state carries over from the packet
    // before. Padding has to be off: the input is already whole blocks, and OpenSSL would
    // otherwise write 16 more bytes past the end of the output.
    const bool ok =
        EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), zeroVector)
            == 1
        && EVP_CIPHER_CTX_set_padding(context, 0) == 1
        && EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(output.data()), &written,
                             reinterpret_cast<const unsigned char*>(input.constData()),
                             int(input.size()))
               == 1
        && EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(output.data()) + written,
                               &last)
               == 1;
    if (!ok || written + last != output.size())
        return {};
    return output;
}
