#pragma once

// Header-only, Linux: a named pipe in place of a file, as a disk that stalls: it takes two
// pages of what is written and then nothing until it is drained, so whoever writes the file is
// held in its write for as long as a test wants, and then goes on. A write larger than a page
// is taken a page at a time, into a page of its own.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <atomic>
#include <thread>

class StalledPipe
{
public:
    // The pipe at path, open for reading (so that a writer's open does not wait for a reader),
    // with two pages of room.
    explicit StalledPipe(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (mkfifo(name.constData(), 0600) != 0)
            return;
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            room = fcntl(fd, F_SETPIPE_SZ, 8192);
    }
    ~StalledPipe()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (fd >= 0)
            ::close(fd);
    }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    bool isOpen() const { return fd >= 0 && room > 0; }
    // Written and not read. A write that does not fit holds its writer until the pipe is
    // drained.
    int waiting() const
    {
        int bytes = 0;
        return fd >= 0 && ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : 0;
    }

    // Takes the file's boxes off the disk as they come, each whole, through the first of this
    // type (the header of a fragmented MP4 ends with its "moov"), so that whatever reaches the
    // disk after that is written past the header: its writer may write the header in several
    // writes, a look at what waits may come between them. What is taken is kept for
    // contents(). False when it did not come whole within waitMs.
    bool takeThrough(const QByteArray& type, int waitMs)
    {
        const QDeadlineTimer deadline(waitMs);
        for (;;) {
            QByteArray box;
            if (!takeExactly(8, box, deadline))
                return false;
            const auto big = [&box](int at) {
                return quint32(uchar(box[at])) << 24 | quint32(uchar(box[at + 1])) << 16
                       | quint32(uchar(box[at + 2])) << 8 | quint32(uchar(box[at + 3]));
            };
            const quint32 size = big(0);
            // Sizes 0 (to the end) and 1 (64 bits) are not those of a header's boxes.
            if (size < 8 || !takeExactly(qsizetype(size) - 8, box, deadline))
                return false;
            if (box.mid(4, 4) == type)
                return true;
        }
    }

    // Reads everything from now on, until the writer closes the pipe.
    void drain()
    {
        if (reader.joinable() || fd < 0)
            return;
        reader = std::thread([this] {
            char chunk[65536];
            while (!stop) {
                pollfd ready{fd, POLLIN, 0};
                if (poll(&ready, 1, 20) <= 0)
                    continue;
                const ssize_t got = ::read(fd, chunk, sizeof(chunk));
                if (got > 0)
                    read.append(chunk, qsizetype(got));
                else if (got == 0)
                    break;
            }
        });
    }
    // What the writer wrote, once it has closed the pipe.
    QByteArray contents()
    {
        if (reader.joinable())
            reader.join();
        return read;
    }

private:
    // Appends count more bytes of the pipe to into, and to what was read.
    bool takeExactly(qsizetype count, QByteArray& into, const QDeadlineTimer& deadline)
    {
        while (count > 0) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, 20) <= 0) {
                if (deadline.hasExpired())
                    return false;
                continue;
            }
            char chunk[4096];
            const ssize_t got = ::read(fd, chunk, size_t(std::min<qsizetype>(count, 4096)));
            if (got <= 0)
                return false;
            into.append(chunk, qsizetype(got));
            read.append(chunk, qsizetype(got));
            count -= got;
        }
        return true;
    }

    int fd = -1;
    int room = 0;
    std::atomic<bool> stop{false};
    std::thread reader;
    QByteArray read;
};
