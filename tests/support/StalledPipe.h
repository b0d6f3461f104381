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
    int fd = -1;
    int room = 0;
    std::atomic<bool> stop{false};
    std::thread reader;
    QByteArray read;
};
