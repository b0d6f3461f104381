#pragma once

#include <QtGlobal>

#include <memory>

// The bytes of a copied picture, in memory used before: blocks let go are kept for the next
// pictures (a camera's frames, this recording's and the next one's, go into the same few), and
// new ones are in large pages (LargePages), since on some machines writing memory new to the
// process costs as much as encoding the picture. Copies share the bytes (a picture queued
// twice is held once); only a buffer held alone is written to.
class PictureBuffer
{
public:
    PictureBuffer() = default;
    // Room for bytes; what it holds is undefined until written.
    explicit PictureBuffer(qsizetype bytes);

    const char* constData() const;
    // Only while held alone (isDetached).
    char* data();
    qsizetype size() const { return length; }
    bool isEmpty() const { return length == 0; }
    bool isDetached() const { return !block || block.use_count() == 1; }

    // Holds bytes from now on: in the memory it has when that is held alone and large enough
    // (its pages are in place), else in memory kept or new; what it held is not kept either way.
    void resize(qsizetype bytes);

    // Keeps count blocks for pictures of bytes at hand, their pages in place, as far as the
    // memory kept allows: the first pictures of a recording then need no memory new to the
    // process, which would hold up the camera's thread that copies them. Takes a while for
    // large pictures (a page fault per page): call it off the camera's thread.
    static void prepare(qsizetype bytes, int count);

    struct Block;

private:
    std::shared_ptr<Block> block;
    qsizetype length = 0;
};
