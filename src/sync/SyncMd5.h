#pragma once

#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st;

// MD5 taken piece by piece over a pulled file's bytes as they come, the check a pull must
// pass. The crypto library's, whose hand-tuned code runs faster than the toolkit's: over a
// large record the hash is most of what a pull costs.
class SyncMd5
{
public:
    SyncMd5();
    ~SyncMd5();
    SyncMd5(const SyncMd5&) = delete;
    SyncMd5& operator=(const SyncMd5&) = delete;

    void addData(QByteArrayView bytes);
    // The digest in lower-case hexadecimal, as the index writes hashes; nothing may be
    // added after.
    QString hex();

private:
    evp_md_ctx_st* context;
    bool failed = false;
};
