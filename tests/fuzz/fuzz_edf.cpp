// libFuzzer entry: any byte string as an EDF/BDF file, opened and read in full.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <QtGlobal>

#include "files/edf/EdfHandleLayer.h"
#include "files/edf/EdfTal.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// One in-memory file reused for every input, reached through its /proc path.
int memoryFile()
{
    static const int fd = memfd_create("edf-fuzz", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The annotation-list parser on its own, fed the raw bytes as one signal.
    if (size > 0 && size < 4096) {
        EdfTalState state;
        edfParseAnnotationSignal(data, static_cast<int>(size), (data[0] & 1) != 0, data[0] >> 7,
                                 state, nullptr);
    }

    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0
        || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    static edf_hdr_struct header;
    if (edfh_open_read(path.c_str(), &header, EDFH_ANNOTATIONS_ALL) != 0)
        return 0;
    std::vector<double> samples;
    for (int s = 0; s < header.data_signals; ++s) {
        const std::int64_t total = header.signal_info[s].samples_in_file;
        samples.resize(static_cast<std::size_t>(total < 100000 ? total + 1 : 100001));
        edfh_read_physical(header.handle, s, static_cast<int>(samples.size()), samples.data());
        edfh_seek(header.handle, s, total / 2, 0);
        edfh_read_physical(header.handle, s, 3, samples.data());
    }
    edf_annotation_struct annotation;
    for (std::int64_t i = 0; i < header.annotations_in_file; ++i)
        edfh_get_annotation(header.handle, static_cast<int>(i), &annotation);
    edfh_close(header.handle);
    return 0;
}
