#include "sync/SyncMd5.h"

#include <QByteArray>

#include <openssl/evp.h>

SyncMd5::SyncMd5() : context(EVP_MD_CTX_new())
{
    failed = !context || EVP_DigestInit_ex(context, EVP_md5(), nullptr) != 1;
}

SyncMd5::~SyncMd5()
{
    EVP_MD_CTX_free(context);
}

void SyncMd5::addData(QByteArrayView bytes)
{
    if (!failed && !bytes.isEmpty())
        failed = EVP_DigestUpdate(context, bytes.data(), std::size_t(bytes.size())) != 1;
}

QString SyncMd5::hex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A digest that could not be taken matches no file's hash.
    if (failed || EVP_DigestFinal_ex(context, digest, &length) != 1)
        return QString();
    failed = true;
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
