#pragma once

#include <QByteArrayView>
#include <QCryptographicHash>
#include <QString>

#include <optional>

struct evp_md_ctx_st;

// MD5 taken piece by piece over a pulled file's bytes as they come, the check a pull must
// pass. The crypto library's, whose hand-tuned code runs faster than the toolkit's: over a
// large record the hash is most of what a pull costs. Where the crypto library is set up
// to refuse MD5 (a computer held to approved algorithms only) the toolkit's takes over, so
// such a computer still pulls and still agrees with its peers on every file's hash.
class SyncMd5
{
public:
    SyncMd5();
    ~SyncMd5();
    SyncMd5(const SyncMd5&) = delete;
    SyncMd5& operator=(const SyncMd5&) = delete;

    void addData(QByteArrayView bytes);
    // The digest in lower-case hexadecimal, as the index writes hashes; the same however
    // often it is asked; bytes added after it are not counted. Empty when the crypto
    // library failed midway, which matches no file's hash.
    QString hex();

private:
    evp_md_ctx_st* context = nullptr;
    std::optional<QCryptographicHash> fallback;
    std::optional<QString> result;
    bool failed = false;
};
