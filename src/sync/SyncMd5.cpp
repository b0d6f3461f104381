/*
 * Runs MD5 through OpenSSL's EVP context, or through Qt's hash when that context cannot be set up.
 * The constructor makes this choice once, so exactly one of the two takes the bytes. Reading the
 * digest closes the object to more data.
 */
#include "sync/SyncMd5.h"

#include "sync/SyncLog.h"

#include <QByteArray>

#include <atomic>

#include <openssl/evp.h>

SyncMd5::SyncMd5() : context(EVP_MD_CTX_new())
{
    if (context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1)
        return;
    // Freeing null does nothing, so a failed allocation passes here too; the destructor then
    // relies on the cleared pointer.
    EVP_MD_CTX_free(context);
    context = nullptr;
    fallback.emplace(QCryptographicHash::Md5);
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        qCWarning(lcSync) << "The crypto library refuses MD5 here; files are hashed by the "
                             "toolkit's slower code";
}

SyncMd5::~SyncMd5()
{
    EVP_MD_CTX_free(context);
}

void SyncMd5::addData(QByteArrayView bytes)
{
    if (result || failed || bytes.isEmpty())
        return;
    if (fallback)
        fallback->addData(bytes);
    else
        failed = EVP_DigestUpdate(context, bytes.data(), std::size_t(bytes.size())) != 1;
}

QString SyncMd5::hex()
{
    // A context can be finalised only once, so later calls need the stored digest.
    if (result)
        return *result;
    if (fallback) {
        result = QString::fromLatin1(fallback->result().toHex());
        return *result;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest that could not be taken matches no file's hash.
    if (failed || EVP_DigestFinal_ex(context, digest, &length) != 1)
        result = QString();
    else
        result = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
    return *result;
}
