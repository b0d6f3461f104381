#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

#include "devices/belt/OrvaneCatalog.h"

class BeltSigningSettings;
struct evp_cipher_ctx_st;

// The cipher behind the belt signatures: AES-128 in CBC mode with a zero
// initialisation vector, the last block filled with zero bytes. One per process;
// it reads its keys from BeltSigningSettings at first use and again when they change.
class OrvaneSigner
{
public:
    static constexpr int KeyBytes = 16;

    static OrvaneSigner& Instance();
    ~OrvaneSigner();

    // The data encrypted under the key of the kind.
    QByteArray encrypt(const QByteArray& data, OrvaneCatalog::OrvaneType type);
    // The data encrypted under a 16-byte key; empty for a key of another length.
    QByteArray encrypt(const QByteArray& data, const QByteArray& key);

    BeltSigningSettings* settings() const { return m_settings.get(); }

private:
    OrvaneSigner();
    void readKeys();
    static QByteArray decodeKey(const QString& hex, const QString& fallback,
                                const QString& settingName);

    std::unique_ptr<BeltSigningSettings> m_settings;
    evp_cipher_ctx_st* context = nullptr;
    QByteArray beltKey;
    QByteArray sensorKey;
};
