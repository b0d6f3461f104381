#include "files/edf/EdfHandleLayer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include "files/edf/EdfHandleBlock.h"
#include "files/edf/EdfHeader.h"
#include "files/edf/EdfSampleCodec.h"
#include "files/edf/EdfTal.h"
#include "files/edf/EdfText.h"

namespace {

// Process-wide. Every public operation holds tableLock for its whole run, so files may
// be opened, read, written and closed from any thread; one handle still serves one
// user at a time, as its read pointers are its own.
std::array<std::unique_ptr<edf_handle_block>, EDFH_MAX_FILES> handleTable;
int openFiles = 0;
std::mutex tableLock;

edf_handle_block* blockOf(int handle)
{
    if (handle < 0 || handle >= EDFH_MAX_FILES)
        return nullptr;
    return handleTable[static_cast<std::size_t>(handle)].get();
}

edf_handle_block* readingBlock(int handle)
{
    edf_handle_block* b = blockOf(handle);
    return b && !b->write_mode ? b : nullptr;
}

edf_handle_block* writingBlock(int handle)
{
    edf_handle_block* b = blockOf(handle);
    return b && b->write_mode ? b : nullptr;
}

// A writing handle whose header fields may still change.
edf_handle_block* settableBlock(int handle)
{
    edf_handle_block* b = writingBlock(handle);
    return b && b->records == 0 ? b : nullptr;
}

edf_handle_signal* settableSignal(int handle, int signal)
{
    edf_handle_block* b = settableBlock(handle);
    if (!b || signal < 0 || signal >= b->data_signals)
        return nullptr;
    return &b->signal_blocks[static_cast<std::size_t>(signal)];
}

bool pathIsOpen(const char* path)
{
    for (const auto& slot : handleTable) {
        if (slot && (slot->path == path || (slot->aside && slot->aside->path == path)))
            return true;
    }
    return false;
}

int freeSlot()
{
    for (int i = 0; i < EDFH_MAX_FILES; ++i) {
        if (!handleTable[static_cast<std::size_t>(i)])
            return i;
    }
    return -1;
}

void copyInto(char* destination, const std::string& text, int width)
{
    EdfText::copyText(destination, text.c_str(), width);
}

void fillHeaderRecord(const edf_handle_block& b, int handle, edf_hdr_struct* h)
{
    h->handle = handle;
    if (b.edf)
        h->filetype = b.edfplus ? EDFH_FILETYPE_EDFPLUS : EDFH_FILETYPE_EDF;
    else
        h->filetype = b.bdfplus ? EDFH_FILETYPE_BDFPLUS : EDFH_FILETYPE_BDF;
    h->data_signals = b.data_signals;
    h->file_duration = b.records * b.record_duration_ticks;
    h->start_day = b.start_day;
    h->start_month = b.start_month;
    h->start_year = b.start_year;
    h->start_subsecond = b.start_offset;
    h->start_second = b.start_second;
    h->start_minute = b.start_minute;
    h->start_hour = b.start_hour;
    if (b.edfplus || b.bdfplus) {
        copyInto(h->patient_code, b.patient_code, 80);
        copyInto(h->sex, b.sex, 15);
        copyInto(h->sex_copy, b.sex, 15);
        copyInto(h->birthdate, b.birthdate, 15);
        h->birth_day = b.birth_day;
        h->birth_month = b.birth_month;
        h->birth_year = b.birth_year;
        copyInto(h->patient_name, b.patient_name, 80);
        copyInto(h->patient_additional, b.patient_additional, 80);
        copyInto(h->admin_code, b.admin_code, 80);
        copyInto(h->technician, b.technician, 80);
        copyInto(h->equipment, b.equipment, 80);
        copyInto(h->recording_additional, b.recording_additional, 80);
    } else {
        EdfText::copyText(h->patient, b.patient, 80);
        EdfText::copyText(h->recording, b.recording, 80);
    }
    h->record_duration = b.record_duration_ticks;
    h->records_in_file = b.records;
    h->annotations_in_file = static_cast<std::int64_t>(b.annotations.size());
    h->unfinished = b.unfinished;
    h->records_declared = b.records_declared;
    h->extra_bytes = b.extra_bytes;
    h->damaged_records = static_cast<std::int64_t>(b.damaged_records.size());
    h->plus_without_annotations = b.plus_without_annotations;
    h->names_annotation_file = b.names_aside ? 1 : 0;
    h->is_annotation_file_of = b.is_aside_of ? 1 : 0;
    h->is_raw_file_of = b.is_raw_of ? 1 : 0;

    for (int k = 0; k < b.data_signals; ++k) {
        const edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(b.data_map[static_cast<std::size_t>(k)])];
        edf_hdr_signal& out = h->signal_info[k];
        EdfText::copyText(out.label, s.label, 16);
        out.samples_in_file = static_cast<std::int64_t>(s.samples_per_record) * b.records;
        out.phys_max = s.phys_max;
        out.phys_min = s.phys_min;
        out.dig_max = s.dig_max;
        out.dig_min = s.dig_min;
        out.samples_per_record = s.samples_per_record;
        EdfText::copyText(out.unit, s.unit, 8);
        EdfText::copyText(out.prefilter, s.prefilter, 80);
        EdfText::copyText(out.transducer, s.transducer, 80);
    }
}

void releaseSlot(int handle)
{
    auto& slot = handleTable[static_cast<std::size_t>(handle)];
    if (slot && slot->aside && slot->aside->stream)
        std::fclose(slot->aside->stream);
    if (slot && slot->stream)
        std::fclose(slot->stream);
    slot.reset();
    --openFiles;
}

// Drops the bytes of an unfinished record, so the file size matches its header.
bool truncateTo(edf_handle_block& b, std::int64_t size)
{
    return std::fflush(b.stream) == 0 && ftruncate(fileno(b.stream), size) == 0;
}

// Writes the number of data records over the "-1" the header was written with; false when
// the write failed (a count too large for its field stays "-1", which readers take as the
// file's size).
bool writeRecordCount(edf_handle_block& b)
{
    if (b.records >= 100000000)
        return true;
    char field[8];
    edfFormatRecordCount(field, b.records);
    if (std::fflush(b.stream) == 0
        && pwrite(fileno(b.stream), field, sizeof field, 236) == static_cast<ssize_t>(sizeof field))
        return true;
    qWarning("EDF: the number of data records could not be written to %s", b.path.c_str());
    return false;
}

int settlePending(edf_handle_block& b);

int closeWriting(int handle)
{
    edf_handle_block& b = *blockOf(handle);
    const int settled = settlePending(b);
    if (b.records == 0) {
        const int result = edfWriteHeader(b);
        if (result != EDFH_OK) {
            releaseSlot(handle);
            return result;
        }
        // Without one complete record there is no data to hang annotations on.
        if (b.data_signals > 0)
            truncateTo(b, b.header_bytes);
    } else if (b.write_position != 0) {
        qWarning("EDF: the unfinished last data record of %s was dropped", b.path.c_str());
        truncateTo(b, b.header_bytes + b.records * b.record_size);
    }
    // The annotation file keeps the "-1" of a file never closed unless the close wrote it
    // anew with just what the records lack: readers then know it may hold what they hold.
    const bool counted = writeRecordCount(b);
    releaseSlot(handle);
    return settled != EDFH_OK || counted ? settled : EDFH_ERR_GENERIC;
}

EdfSampleCodec::Scale scaleOf(const edf_handle_block& b, const edf_handle_signal& s)
{
    return {s.bit_value, s.offset, s.dig_min, s.dig_max, b.bytesPerSample()};
}

// Reads whole records from first on into the cache, false when the file cannot give
// them. A read that goes on where the cache ends reads ahead as many as its budget holds;
// one that jumps elsewhere (a viewer's new window) reads just the wanted records.
bool cacheRecords(edf_handle_block& b, std::int64_t first, std::int64_t wanted)
{
    // About a megabyte, and at least one record.
    const std::int64_t budget = std::max<std::int64_t>(1, (1 << 20) / b.record_size);
    const bool continues = b.cache_first >= 0 && first == b.cache_first + b.cache_records;
    const std::int64_t ahead = continues ? budget : std::clamp<std::int64_t>(wanted, 1, budget);
    const std::int64_t count = std::min(ahead, b.records - first);
    const std::size_t bytes = static_cast<std::size_t>(count * b.record_size);
    try {
        if (b.cache.size() < bytes)
            b.cache.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.cache_first = -1;
    const off_t at = b.header_bytes + first * b.record_size;
    if (pread(fileno(b.stream), b.cache.data(), bytes, at) != static_cast<ssize_t>(bytes))
        return false;
    b.cache_first = first;
    b.cache_records = count;
    return true;
}

// Samples of signal s from its read pointer on: whole records go through the cache when
// the rest of a record is small or the read is short (a viewer reading every signal of
// the same seconds); long reads of one small signal out of large records fetch just its
// bytes, record by record.
template<typename Sample>
int readSamples(edf_handle_block& b, edf_handle_signal& s, int count, Sample* samples,
                double factor)
{
    const std::int64_t spr = s.samples_per_record;
    const std::int64_t left = spr * b.records - s.read_pointer;
    if (left <= 0)
        return 0;
    const int n = static_cast<int>(std::min<std::int64_t>(count, left));
    const int bps = b.bytesPerSample();
    const EdfSampleCodec::Scale scale = scaleOf(b, s);
    std::int64_t record = s.read_pointer / spr;
    std::int64_t within = s.read_pointer % spr;
    const std::int64_t span = (within + n + spr - 1) / spr;
    const std::int64_t signalBytes = spr * bps;
    const bool wholeRecords = b.record_size - signalBytes < (16 << 10)
                              || span * b.record_size <= (1 << 20);
    int done = 0;
    while (done < n) {
        const int chunk = static_cast<int>(std::min<std::int64_t>(n - done, spr - within));
        const std::size_t bytes = static_cast<std::size_t>(chunk) * bps;
        const std::int64_t at = s.byte_offset + within * bps;
        const unsigned char* source = nullptr;
        if (wholeRecords) {
            if (record < b.cache_first || record >= b.cache_first + b.cache_records) {
                if (!cacheRecords(b, record, s.read_pointer / spr + span - record))
                    return EDFH_ERR_GENERIC;
            }
            source = b.cache.data() + (record - b.cache_first) * b.record_size + at;
        } else {
            try {
                if (b.buffer.size() < bytes)
                    b.buffer.resize(bytes);
            } catch (const std::bad_alloc&) {
                return EDFH_ERR_GENERIC;
            }
            const off_t position = b.header_bytes + record * b.record_size + at;
            if (pread(fileno(b.stream), b.buffer.data(), bytes, position)
                != static_cast<ssize_t>(bytes))
                return EDFH_ERR_GENERIC;
            source = b.buffer.data();
        }
        EdfSampleCodec::Decode(source, static_cast<std::size_t>(chunk), scale, factor,
                               samples + done);
        done += chunk;
        within = 0;
        ++record;
    }
    s.read_pointer += n;
    return n;
}

template<typename Sample>
int readPhysical(int handle, int signal, int count, Sample* samples, double factor)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = readingBlock(handle);
    if (!b || signal < 0 || signal >= b->data_signals || count < 0)
        return EDFH_ERR_GENERIC;
    if (count == 0)
        return 0;
    if (!samples)
        return EDFH_ERR_GENERIC;
    const int index = b->data_map[static_cast<std::size_t>(signal)];
    edf_handle_signal& s = b->signal_blocks[static_cast<std::size_t>(index)];
    return readSamples(*b, s, count, samples, factor);
}

template<typename Sample>
int writePhysical(int handle, const Sample* samples, double factor)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = writingBlock(handle);
    if (!b || b->data_signals == 0 || !samples)
        return EDFH_ERR_GENERIC;
    if (b->records == 0 && b->write_position == 0) {
        const int result = edfWriteHeader(*b);
        if (result != EDFH_OK)
            return result;
    }
    const std::size_t recordBytes = static_cast<std::size_t>(b->record_size);
    try {
        if (b->buffer.size() < recordBytes)
            b->buffer.resize(recordBytes);
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    const edf_handle_signal& s = b->signal_blocks[static_cast<std::size_t>(b->write_position)];
    EdfSampleCodec::Encode(samples, static_cast<std::size_t>(s.samples_per_record), factor,
                           scaleOf(*b, s), b->buffer.data() + s.byte_offset);
    if (++b->write_position < b->data_signals)
        return EDFH_OK;

    b->write_position = 0;
    // The record goes out whole, its annotation signals holding its time alone: annotations
    // go into their free room as they come.
    RecordSlotUse use;
    std::vector<unsigned char>& tal = b->record_annotations;
    edfComposeRecordAnnotations(*b, tal, use);
    std::memcpy(b->buffer.data() + recordBytes - tal.size(), tal.data(), tal.size());
    if (std::fwrite(b->buffer.data(), 1, recordBytes, b->stream) != recordBytes
        || std::fflush(b->stream) != 0) {
        // What was kept for the record went with it; none of it is said to be written.
        b->pending_records.erase(b->records);
        // A full disk takes part of a record: its bytes go, so that the records written once
        // there is room again, and the marks written into them, lie where the header counts.
        const off_t end = b->header_bytes + b->records * b->record_size;
        // As far as the file lets them go: the failure is told either way, and a descriptor
        // that takes no write at all wrote no part.
        std::clearerr(b->stream);
        [[maybe_unused]] const int cut = ftruncate(fileno(b->stream), end);
        [[maybe_unused]] const int placed = fseeko(b->stream, end, SEEK_SET);
        return EDFH_ERR_GENERIC;
    }
    edfCountWrittenRecord(*b, use);
    return EDFH_OK;
}

int setSignalText(int handle, int signal, const char* text, char* (*field)(edf_handle_signal&),
                  int width)
{
    edf_handle_signal* s = settableSignal(handle, signal);
    if (!s || !text)
        return EDFH_ERR_GENERIC;
    copyInto(field(*s), EdfText::strippedText(text, width), width);
    return EDFH_OK;
}

template <typename T, typename Valid>
int setSignalNumber(int handle, int signal, T edf_handle_signal::*field, T value, Valid valid)
{
    edf_handle_signal* s = settableSignal(handle, signal);
    if (!s || !valid(*settableBlock(handle)))
        return EDFH_ERR_GENERIC;
    s->*field = value;
    return EDFH_OK;
}

int setBlockText(int handle, const char* text, std::string edf_handle_block::*field)
{
    edf_handle_block* b = settableBlock(handle);
    if (!b || !text)
        return EDFH_ERR_GENERIC;
    b->*field = EdfText::strippedText(text, 80);
    return EDFH_OK;
}

} // namespace

int edfh_open_read(const char* path, edf_hdr_struct* header, int annotationMode)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    if (!header)
        return EDFH_ERR_GENERIC;
    std::memset(header, 0, sizeof *header);
    header->handle = -1;
    auto fail = [header](int code) {
        header->filetype = code;
        return -1;
    };
    if (annotationMode < EDFH_ANNOTATIONS_NONE || annotationMode > EDFH_ANNOTATIONS_ALL)
        return fail(EDFH_ERR_ANNOTATION_MODE);
    if (openFiles >= EDFH_MAX_FILES)
        return fail(EDFH_ERR_TOO_MANY_FILES);
    if (!path || pathIsOpen(path))
        return fail(path ? EDFH_ERR_ALREADY_OPEN : EDFH_ERR_OPEN);

    std::unique_ptr<edf_handle_block> block;
    try {
        block = std::make_unique<edf_handle_block>();
    } catch (const std::bad_alloc&) {
        return fail(EDFH_ERR_GENERIC);
    }
    block->stream = std::fopen(path, "rb");
    if (!block->stream)
        return fail(EDFH_ERR_OPEN);
    auto closeAndFail = [&block, &fail, header](int code) {
        if (code == EDFH_ERR_FORMAT) {
            header->format_fault = block->fault;
            header->fault_item = block->fault_item;
        }
        std::fclose(block->stream);
        block->stream = nullptr;
        return fail(code);
    };

    const int checked = edfCheckHeader(*block);
    if (checked != EDFH_OK)
        return closeAndFail(checked);
    if (block->discontinuous)
        return closeAndFail(EDFH_ERR_DISCONTINUOUS);

    const int handle = freeSlot();
    if (block->edfplus || block->bdfplus) {
        const int read = edfReadAnnotations(*block, annotationMode);
        if (read != EDFH_OK)
            return closeAndFail(read);
    }
    block->path = path;
    block->path.resize(std::min<std::size_t>(block->path.size(), 1023));
    fillHeaderRecord(*block, handle, header);
    handleTable[static_cast<std::size_t>(handle)] = std::move(block);
    ++openFiles;
    return EDFH_OK;
}

int edfh_open_write(const char* path, int fileType, int dataSignals)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    if (fileType != EDFH_FILETYPE_EDFPLUS && fileType != EDFH_FILETYPE_BDFPLUS)
        return EDFH_ERR_FILETYPE;
    if (openFiles >= EDFH_MAX_FILES)
        return EDFH_ERR_TOO_MANY_FILES;
    if (!path)
        return EDFH_ERR_OPEN;
    if (pathIsOpen(path))
        return EDFH_ERR_ALREADY_OPEN;
    // At least one annotation signal joins the data signals in the header.
    if (dataSignals < 0 || dataSignals > EDFH_MAX_SIGNALS - 1)
        return EDFH_ERR_SIGNAL_COUNT;

    std::unique_ptr<edf_handle_block> block;
    try {
        block = std::make_unique<edf_handle_block>();
        block->signal_blocks.resize(static_cast<std::size_t>(dataSignals));
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    const int handle = freeSlot();
    // Read as well as written: a cut at the stop reads back the annotations of the records
    // it drops, and a write-only descriptor refuses that.
    block->stream = std::fopen(path, "w+b");
    if (!block->stream)
        return EDFH_ERR_OPEN;
    // Everything goes out whole and at once (a header, a record), each flushed as it is
    // written: unbuffered, each is one write to the system, where a record longer than the
    // stream's buffer went as two or three, and every write costs a switch into the kernel.
    std::setvbuf(block->stream, nullptr, _IONBF, 0);
    block->path = path;
    block->write_mode = 1;
    if (fileType == EDFH_FILETYPE_EDFPLUS) {
        block->edf = 1;
        block->edfplus = 1;
    } else {
        block->bdf = 1;
        block->bdfplus = 1;
    }
    block->data_signals = dataSignals;
    block->record_duration = 1.0;
    block->record_duration_ticks = EDFH_TICKS_PER_SECOND;
    block->na = 1;
    handleTable[static_cast<std::size_t>(handle)] = std::move(block);
    ++openFiles;
    return handle;
}

int edfh_close(int handle)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = blockOf(handle);
    if (!b)
        return EDFH_ERR_GENERIC;
    if (b->write_mode)
        return closeWriting(handle);
    releaseSlot(handle);
    return EDFH_OK;
}

int edfh_read_physical(int handle, int signal, int count, double* samples)
{
    return readPhysical(handle, signal, count, samples, 1.0);
}

int edfh_read_physical_float(int handle, int signal, int count, float* samples, double factor)
{
    return readPhysical(handle, signal, count, samples, factor);
}

std::int64_t edfh_seek(int handle, int signal, std::int64_t offset, int whence)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = readingBlock(handle);
    if (!b || signal < 0 || signal >= b->data_signals)
        return EDFH_ERR_GENERIC;
    edf_handle_signal& s = b->signal_blocks[static_cast<std::size_t>(b->data_map[static_cast<std::size_t>(signal)])];
    const std::int64_t total = static_cast<std::int64_t>(s.samples_per_record) * b->records;
    std::int64_t pointer = s.read_pointer;
    if (whence == SEEK_SET)
        pointer = offset;
    else if (whence == SEEK_CUR)
        pointer = s.read_pointer + offset;
    else if (whence == SEEK_END)
        pointer = total + offset;
    s.read_pointer = std::clamp<std::int64_t>(pointer, 0, total);
    return s.read_pointer;
}

int edfh_get_annotation(int handle, int index, edf_annotation_struct* annotation)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    if (!annotation)
        return EDFH_ERR_GENERIC;
    std::memset(annotation, 0, sizeof *annotation);
    edf_handle_block* b = readingBlock(handle);
    if (!b || index < 0 || static_cast<std::size_t>(index) >= b->annotations.size())
        return EDFH_ERR_GENERIC;
    const edf_read_annotation& a = b->annotations[static_cast<std::size_t>(index)];
    annotation->onset = a.onset;
    annotation->duration = a.duration;
    EdfText::copyText(annotation->duration_text, a.duration_text, 19);
    std::memcpy(annotation->text, b->annotation_texts.data() + a.text_offset, a.text_length);
    annotation->text[a.text_length] = '\0';
    return EDFH_OK;
}

namespace {

// Copies at most capacity of a reading handle's record numbers; how many there are in all.
std::int64_t recordList(int handle, std::vector<std::int64_t> edf_handle_block::*list,
                        std::int64_t* records, std::int64_t capacity)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    const edf_handle_block* b = readingBlock(handle);
    if (!b)
        return EDFH_ERR_GENERIC;
    const std::vector<std::int64_t>& numbers = b->*list;
    const auto count = static_cast<std::int64_t>(numbers.size());
    if (records && capacity > 0)
        std::copy_n(numbers.begin(), std::min(count, capacity), records);
    return count;
}

} // namespace

std::int64_t edfh_damaged_records(int handle, std::int64_t* records, std::int64_t capacity)
{
    return recordList(handle, &edf_handle_block::damaged_records, records, capacity);
}

std::int64_t edfh_zeroed_records(int handle, std::int64_t* records, std::int64_t capacity)
{
    return recordList(handle, &edf_handle_block::zeroed_records, records, capacity);
}

int edfh_write_physical(int handle, const double* samples)
{
    return writePhysical(handle, samples, 1.0);
}

int edfh_write_physical_float(int handle, const float* samples, double factor)
{
    return writePhysical(handle, samples, factor);
}

namespace {

// An annotation file for the file being written at path: the same kind of file with the
// same patient, recording and start, of annotation records only. Never made over a file
// already there; null with the code when it cannot be made.
std::unique_ptr<edf_handle_block> newJournal(const edf_handle_block& b, const std::string& path,
                                             int& code)
{
    auto a = std::make_unique<edf_handle_block>();
    a->path = path;
    const int fd = ::open(a->path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        code = errno == EEXIST ? EDFH_ERR_NAME_TAKEN : EDFH_ERR_OPEN;
        return nullptr;
    }
    a->stream = fdopen(fd, "wb");
    if (!a->stream) {
        ::close(fd);
        std::remove(a->path.c_str());
        code = EDFH_ERR_OPEN;
        return nullptr;
    }
    a->write_mode = 1;
    a->edf = b.edf;
    a->edfplus = b.edfplus;
    a->bdf = b.bdf;
    a->bdfplus = b.bdfplus;
    a->na = 1;
    a->annotation_signal_bytes = EDFH_ASIDE_ANNOTATION_BYTES;
    a->record_duration = 0;
    a->record_duration_ticks = 0;
    a->start_offset = b.start_offset;
    a->start_set = b.start_set;
    a->start_year = b.start_year;
    a->start_month = b.start_month;
    a->start_day = b.start_day;
    a->start_hour = b.start_hour;
    a->start_minute = b.start_minute;
    a->start_second = b.start_second;
    a->patient_code = b.patient_code;
    a->sex = b.sex;
    a->birthdate = b.birthdate;
    a->birth_day = b.birth_day;
    a->birth_month = b.birth_month;
    a->birth_year = b.birth_year;
    a->patient_name = b.patient_name;
    a->patient_additional = b.patient_additional;
    a->admin_code = b.admin_code;
    a->technician = b.technician;
    a->equipment = b.equipment;
    a->recording_additional = b.recording_additional;
    a->is_aside_of = true;
    code = EDFH_OK;
    return a;
}

// Whether the annotation file takes a TAL of size bytes: EDFH_OK, EDFH_ERR_NO_ROOM when it
// has reached its limit, EDFH_ERR_NAME_TAKEN when it is still to be made and its name is
// another file's.
int journalRoom(const edf_handle_block& b, std::size_t size)
{
    if (!b.aside) {
        struct stat status {};
        return ::lstat(edfh_annotation_file(b.path).c_str(), &status) == 0 ? EDFH_ERR_NAME_TAKEN
                                                                           : EDFH_OK;
    }
    const edf_handle_block& a = *b.aside;
    int where = EDFH_PLACED_RECORD;
    int slot = -1;
    if (a.records > 0 && edfFindRoom(a, a.records - 1, size, where, slot))
        return EDFH_OK;
    const std::int64_t grown =
        2 * 256 + (a.records + 1) * static_cast<std::int64_t>(a.annotation_signal_bytes);
    return grown > EDFH_ASIDE_FILE_LIMIT ? EDFH_ERR_NO_ROOM : EDFH_OK;
}

// Into the annotation file at once, which the header names from before it holds anything.
int journal(edf_handle_block& b, const std::string& tal)
{
    const int room = journalRoom(b, tal.size());
    if (room != EDFH_OK)
        return room;
    if (!b.aside) {
        int code = EDFH_OK;
        b.aside = newJournal(b, edfh_annotation_file(b.path), code);
        if (!b.aside)
            return code;
    }
    if (!b.names_aside && edfNameAnnotationFile(b, true) != EDFH_OK)
        return EDFH_ERR_GENERIC;
    return edfGrowAnnotationFile(*b.aside, tal);
}

// Most bytes of annotations waiting for a record with room, so that a flood of them cannot
// take the memory.
constexpr std::size_t CarriedLimit = std::size_t(16) << 20;

// Behind those carried of the same or an earlier onset.
void carry(edf_handle_block& b, std::int64_t record, std::int64_t onset, std::string tal)
{
    const auto at = std::upper_bound(b.carried.begin(), b.carried.end(), onset,
                                     [](std::int64_t time, const edf_carried& waiting) {
                                         return time < waiting.onset;
                                     });
    b.carried_bytes += tal.size();
    b.carried.insert(at, edf_carried{record, onset, std::move(tal)});
}

// Where an annotation goes: the record its onset lies in while that has room (a file of
// annotation signals only grows instead), else carried to the first later record with
// room; the code edfh_write_annotation returns. A record in the file takes one whatever is
// carried: queued behind a burst, it would be answered written while only the annotation
// file held it, and land records past its own. One for a record to come queues behind
// those carried, which that record takes in the order of their onsets.
struct AnnotationPlan
{
    edf_annotation_placement placed;
    int slot = -1;
    // Longer than any record's room: it stays in the annotation file and holds up nothing.
    bool fitsNoRecord = false;
};

// Whether a list entry of size bytes fits a record's empty room beside the record's time.
bool fitsARecord(const edf_handle_block& b, std::size_t size)
{
    // The longest time-keeping list: "+" and 16 digits and a point, and three bytes.
    constexpr std::size_t Timekeeping = 21;
    return size + Timekeeping <= static_cast<std::size_t>(b.annotation_signal_bytes) - 1;
}

int planAnnotation(const edf_handle_block& b, std::size_t size, std::int64_t onset,
                   AnnotationPlan& plan)
{
    plan.placed.record = edfRecordOfOnset(b, onset);
    if (b.data_signals == 0) {
        plan.placed.where = EDFH_PLACED_RECORD;
        return EDFH_OK;
    }
    // A record to come takes what is carried first, so one for it queues behind them.
    if ((b.carried.empty() || plan.placed.record < b.records)
        && edfFindRoom(b, plan.placed.record, size, plan.placed.where, plan.slot))
        return EDFH_OK;
    // Carried ones wait in the annotation file only: it must take them.
    plan.placed.where = EDFH_PLACED_CARRIED;
    plan.fitsNoRecord = !fitsARecord(b, size);
    if (b.carried_bytes + size > CarriedLimit)
        return EDFH_ERR_NO_ROOM;
    return journalRoom(b, size);
}

// The annotation, as a TAL, that a file takes; refused texts give the code.
int annotationTal(const edf_handle_block& b, std::int64_t onset, std::int64_t duration,
                  const char* text, std::string& tal)
{
    const std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(EDFH_WRITE_ANNOTATION_LIMIT))
        return EDFH_ERR_TEXT_TOO_LONG;
    try {
        tal = edfAnnotationTal(onset, duration, text, length, b.start_offset);
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    return EDFH_OK;
}

// The annotation file made anew with what the close left out of the records, closed with
// its count of records. Ours is made beside under a passing name and put in its place in
// one step, so a process killed meanwhile finds the whole earlier one; when that cannot be
// made, the earlier one stays as a file never closed. That one holds the marks as they
// came, also those the close brought from past the last sample to it, where readers drop
// them with the records a kill took: so the close fails, and the marks waiting for it are
// answered not written. EDFH_OK or the failure's code.
int rewriteJournal(edf_handle_block& b)
{
    const std::string path = edfh_annotation_file(b.path);
    const std::string target = b.aside ? path + ".part" : path;
    int code = EDFH_OK;
    std::unique_ptr<edf_handle_block> fresh = newJournal(b, target, code);
    if (!fresh)
        return code;
    bool written = true;
    for (const std::string& tal : b.left_aside)
        written = written && edfGrowAnnotationFile(*fresh, tal) == EDFH_OK;
    // Without its count the new one reads as a file never closed, whose marks the
    // recording's records are taken to hold: it must not replace the earlier one.
    written = written && writeRecordCount(*fresh);
    if (!written || std::fflush(fresh->stream) != 0
        || (b.aside && std::rename(target.c_str(), path.c_str()) != 0)) {
        std::fclose(fresh->stream);
        std::remove(target.c_str());
        return EDFH_ERR_GENERIC;
    }
    if (b.aside)
        std::fclose(b.aside->stream);
    b.aside = std::move(fresh);
    return b.names_aside ? EDFH_OK : edfNameAnnotationFile(b, true);
}

// Where marks brought to the last sample wait: past every record to come, which
// settlePending places after the last record's own.
constexpr std::int64_t BroughtWithin = std::numeric_limits<std::int64_t>::max();

// What waits for records the file did not get (their onsets lie past its last sample) and
// what is still carried: into its last record while that has room, in their order, the
// rest into the annotation file, which then holds just that. When nothing is left, the
// annotation file goes and the header names none. EDFH_OK, or the first failure's code.
int settlePending(edf_handle_block& b)
{
    // Of one record, those kept for it, then those carried into it; those brought to the
    // last sample after the last record's own, before any of after the end.
    struct Waiting
    {
        std::int64_t record;
        int rank;
        std::string tal;
    };
    std::vector<Waiting> waiting;
    const std::int64_t last = std::max<std::int64_t>(b.records - 1, 0);
    for (auto& [record, kept] : std::exchange(b.pending_records, {})) {
        const bool brought = record == BroughtWithin;
        for (auto& [slot, tal] : kept.tals)
            waiting.push_back({brought ? last : record, brought ? 2 : 0, std::move(tal)});
    }
    for (edf_carried& carried : std::exchange(b.carried, {}))
        waiting.push_back({carried.record, 1, std::move(carried.tal)});
    b.carried_bytes = 0;
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting& x, const Waiting& y) {
        return std::tie(x.record, x.rank) < std::tie(y.record, y.rank);
    });
    int result = EDFH_OK;
    const std::size_t leftBefore = b.left_aside.size();
    // Once one finds no room, those after it stay with it, in their order.
    bool spilled = false;
    for (auto& [record, rank, tal] : waiting) {
        int where = EDFH_PLACED_RECORD;
        int into = -1;
        if (!spilled && b.records > 0
            && edfFindRoom(b, b.records - 1, tal.size(), where, into)) {
            const int placed = edfPlaceInRecord(b, tal, b.records - 1, where, into);
            if (placed == EDFH_OK)
                continue;
            result = placed;
        }
        spilled = true;
        b.left_aside.push_back(std::move(tal));
    }
    if (b.left_aside.empty()) {
        if (b.aside) {
            std::fclose(b.aside->stream);
            std::remove(b.aside->path.c_str());
            b.aside.reset();
        }
        const int unnamed = b.names_aside ? edfNameAnnotationFile(b, false) : EDFH_OK;
        return result != EDFH_OK ? result : unnamed;
    }
    if (b.left_aside.size() > leftBefore || b.aside) {
        const int rewritten = rewriteJournal(b);
        if (result == EDFH_OK)
            result = rewritten;
    }
    b.annotations_aside = static_cast<std::int64_t>(b.left_aside.size());
    return result;
}

// The onset of a TAL as written, in ticks of 100 ns from the header's start, and where its
// duration or text begins; nothing when its onset does not read.
std::optional<std::pair<std::int64_t, std::size_t>> talOnset(const std::string& tal)
{
    const std::size_t end = tal.find_first_of("\x14\x15");
    std::int64_t ticks = 0;
    if (end == std::string::npos
        || !EdfText::parseOnset(tal.data(), static_cast<int>(end), ticks))
        return std::nullopt;
    return std::pair{ticks, end};
}

// The TAL with its onset (microseconds from the first sample) moved to onset; nothing when
// its own onset does not read or lies at or before onset.
std::optional<std::string> retimedTal(const edf_handle_block& b, const std::string& tal,
                                      std::int64_t onset)
{
    const auto own = talOnset(tal);
    if (!own || own->first - b.start_offset <= onset * 10)
        return std::nullopt;
    std::string moved = edfAnnotationTal(onset, -1, "", 0, b.start_offset);
    moved.resize(moved.find('\x14'));
    moved.append(tal, own->second);
    return moved;
}

// Whether the TAL is the annotation of that onset (microseconds from the first sample) and
// text, as edfAnnotationTal wrote it.
bool talIs(const edf_handle_block& b, const std::string& tal, std::int64_t onset,
           const std::string& text)
{
    const auto own = talOnset(tal);
    if (!own || own->first != (onset + b.start_offset / 10) * 10)
        return false;
    const std::string written = edfAnnotationTal(0, -1, text.data(), text.size(), 0);
    const std::size_t from = tal.find('\x14', own->second);
    const std::size_t writtenFrom = written.find('\x14');
    return from != std::string::npos
           && tal.compare(from, std::string::npos, written, writtenFrom) == 0;
}

// Rewrites the annotation lists of the last record written: edit gets each slot's entries
// after the record's time (each ending with its NUL) and changes them in place, dropping or
// retiming; it returns whether it changed any. A slot changed is written anew with its
// entries and zeros for the rest, in one write, so a reader finds the list whole before and
// after. When the entries no longer fit its room (retimed onsets are longer), the last ones
// go to keepAside, which must hold them before the list is written without them; without
// it, or when it fails, the list stays as it was and its code is returned. EDFH_OK, or
// EDFH_ERR_GENERIC when a list could not be read or written.
int editLastRecord(edf_handle_block& b,
                   const std::function<bool(std::vector<std::string>& entries)>& edit,
                   const std::function<int(std::vector<std::string>&& over)>& keepAside = {})
{
    if (b.records <= 0 || b.slots_unknown || b.na <= 0 || std::fflush(b.stream) != 0)
        return EDFH_ERR_GENERIC;
    const std::int64_t r = b.records - 1;
    std::string list;
    for (int k = 0; k < b.na; ++k) {
        edf_slot_use& use = b.slot_use[static_cast<std::size_t>(r * b.na + k)];
        if (use.annotations == 0)
            continue;
        const off_t at = b.header_bytes + r * b.record_size
                         + (b.record_size - b.annotation_bytes) + k * b.annotation_signal_bytes;
        list.assign(use.bytes, '\0');
        if (pread(fileno(b.stream), list.data(), list.size(), at)
            != static_cast<ssize_t>(list.size()))
            return EDFH_ERR_GENERIC;
        // Entries end with a NUL; the first of slot 0 keeps the record's time.
        std::string head;
        std::vector<std::string> entries;
        std::size_t begin = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i] != 0)
                continue;
            std::string entry = list.substr(begin, i + 1 - begin);
            if (k == 0 && begin == 0)
                head = std::move(entry);
            else
                entries.push_back(std::move(entry));
            begin = i + 1;
        }
        const std::size_t before = entries.size();
        if (!edit(entries))
            continue;
        const auto room = static_cast<std::size_t>(b.annotation_signal_bytes) - 1;
        std::size_t size = head.size();
        for (const std::string& entry : entries)
            size += entry.size();
        std::vector<std::string> over;
        while (size > room && !entries.empty()) {
            size -= entries.back().size();
            over.insert(over.begin(), std::move(entries.back()));
            entries.pop_back();
        }
        if (!over.empty()) {
            const int kept = keepAside ? keepAside(std::move(over)) : EDFH_ERR_GENERIC;
            if (kept != EDFH_OK)
                return kept;
        }
        std::string rest = head;
        for (const std::string& entry : entries)
            rest += entry;
        const std::size_t bytes = rest.size();
        rest.resize(std::max(list.size(), bytes), '\0');
        if (pwrite(fileno(b.stream), rest.data(), rest.size(), at)
            != static_cast<ssize_t>(rest.size()))
            return EDFH_ERR_GENERIC;
        use.bytes = static_cast<std::uint32_t>(bytes);
        use.annotations -= static_cast<std::uint32_t>(before - entries.size());
    }
    return EDFH_OK;
}

// Takes the annotation of that onset and text out of the last record written, where a
// mark made after a recording's end lies when its record came before the end was handled
// (the record of the end's sample stays, whatever it holds past that sample).
int withdrawWritten(edf_handle_block& b, std::int64_t onset, const std::string& text)
{
    bool found = false;
    const int result = editLastRecord(b, [&](std::vector<std::string>& entries) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const std::string& tal) {
            return talIs(b, tal, onset, text);
        });
        if (found || it == entries.end())
            return false;
        entries.erase(it);
        found = true;
        return true;
    });
    return result == EDFH_OK && found ? EDFH_OK : EDFH_ERR_GENERIC;
}

} // namespace

int edfh_bring_pending_within(int handle, std::int64_t latestOnset)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = writingBlock(handle);
    if (!b)
        return EDFH_ERR_GENERIC;
    // Each with its record. Of one record, those kept for it came before those carried
    // into it (nothing is kept for a record to come while anything is carried), and a
    // record written takes them so: kept ones first, then the carried ones in their order.
    struct Moved
    {
        std::int64_t record;
        bool carried;
        std::string tal;
    };
    std::vector<Moved> moved;
    for (auto it = b->carried.begin(); it != b->carried.end();) {
        if (std::optional<std::string> tal = retimedTal(*b, it->tal, latestOnset)) {
            moved.push_back({it->record, true, std::move(*tal)});
            b->carried_bytes -= it->tal.size();
            it = b->carried.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [record, kept] : b->pending_records) {
        auto& tals = kept.tals;
        for (auto it = tals.begin(); it != tals.end();) {
            if (std::optional<std::string> tal = retimedTal(*b, it->second, latestOnset)) {
                moved.push_back({record, false, std::move(*tal)});
                it = tals.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::stable_sort(moved.begin(), moved.end(), [](const Moved& x, const Moved& y) {
        return std::tie(x.record, x.carried) < std::tie(y.record, y.carried);
    });
    // In the order they came.
    for (Moved& one : moved)
        b->pending_records[BroughtWithin].tals.emplace_back(0, std::move(one.tal));
    // Those the last record written holds past the sample stay in it, at that sample: the
    // list keeps its order, and no onset after them is earlier. The longer onsets may not
    // fit its room: the last entries then wait with those brought within, before them, and
    // are in the annotation file before the list is written without them, so a kill loses
    // none and the close puts them where it puts the rest.
    if (b->records == 0 || b->data_signals == 0)
        return EDFH_OK;
    std::vector<std::string> over;
    const int result = editLastRecord(
        *b,
        [&](std::vector<std::string>& entries) {
            bool changed = false;
            for (std::string& tal : entries) {
                if (std::optional<std::string> retimed = retimedTal(*b, tal, latestOnset)) {
                    tal = std::move(*retimed);
                    changed = true;
                }
            }
            return changed;
        },
        [&](std::vector<std::string>&& entries) {
            for (const std::string& tal : entries) {
                if (const int kept = journal(*b, tal); kept != EDFH_OK)
                    return kept;
            }
            over.insert(over.end(), std::make_move_iterator(entries.begin()),
                        std::make_move_iterator(entries.end()));
            return int(EDFH_OK);
        });
    if (result == EDFH_OK && !over.empty()) {
        auto& brought = b->pending_records[BroughtWithin].tals;
        for (auto it = over.rbegin(); it != over.rend(); ++it)
            brought.emplace(brought.begin(), 0, std::move(*it));
    }
    return result;
}

int edfh_withdraw_annotation(int handle, std::int64_t onset, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = writingBlock(handle);
    if (!b || !text)
        return EDFH_ERR_GENERIC;
    const std::string wanted(text);
    for (auto it = b->carried.begin(); it != b->carried.end(); ++it) {
        if (talIs(*b, it->tal, onset, wanted)) {
            b->carried_bytes -= it->tal.size();
            b->carried.erase(it);
            return EDFH_OK;
        }
    }
    for (auto& [record, kept] : b->pending_records) {
        for (auto it = kept.tals.begin(); it != kept.tals.end(); ++it) {
            if (!talIs(*b, it->second, onset, wanted))
                continue;
            // A record still to be written has the room back.
            const auto slot = static_cast<std::size_t>(it->first);
            if (slot < kept.use.size()) {
                edf_slot_use& use = kept.use[slot];
                use.bytes -= std::min<std::uint32_t>(use.bytes,
                                                     static_cast<std::uint32_t>(it->second.size()));
                use.annotations -= std::min<std::uint32_t>(use.annotations, 1);
            }
            kept.tals.erase(it);
            return EDFH_OK;
        }
    }
    return withdrawWritten(*b, onset, wanted);
}

std::string edfh_annotation_file(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.find_last_of('.');
    const bool hasSuffix = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::size_t at = hasSuffix ? dot : path.size();
    return path.substr(0, at) + "-annotations" + path.substr(at);
}

namespace {

int writeOrPlan(int handle, std::int64_t onset, std::int64_t duration, const char* text,
                edf_annotation_placement* placed, bool write)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    if (placed)
        *placed = edf_annotation_placement();
    edf_handle_block* b = writingBlock(handle);
    constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max() / 100;
    if (!b || !text || onset < 0 || onset > Largest || duration > Largest)
        return EDFH_ERR_GENERIC;
    const std::pair<std::int64_t, std::int64_t> time{onset * 100,
                                                     duration >= 1 ? duration * 100 : duration};
    std::string tal;
    int result = annotationTal(*b, time.first, time.second, text, tal);
    if (result != EDFH_OK)
        return result;
    AnnotationPlan plan;
    result = planAnnotation(*b, tal.size(), time.first, plan);
    if (placed)
        *placed = plan.placed;
    if (result != EDFH_OK || !write)
        return result;
    // Onsets count from the header's start: once one is written, the start stays.
    if (!b->start_set) {
        edfTakeStartFromClock(*b);
        b->start_set = true;
    }
    b->annotations_begun = true;
    try {
        if (b->data_signals == 0) {
            result = edfGrowAnnotationFile(*b, tal);
        } else if (plan.placed.where == EDFH_PLACED_CARRIED) {
            result = journal(*b, tal);
            if (result == EDFH_OK && plan.fitsNoRecord)
                b->left_aside.push_back(std::move(tal));
            else if (result == EDFH_OK)
                carry(*b, plan.placed.record, time.first, std::move(tal));
        } else {
            result = edfPlaceInRecord(*b, tal, plan.placed.record, plan.placed.where, plan.slot);
            // What waits for its record is in the annotation file meanwhile where that can
            // be; else a kill loses it with its record's samples only.
            if (result == EDFH_OK && plan.placed.where == EDFH_PLACED_PENDING)
                journal(*b, tal);
        }
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    if (result == EDFH_OK)
        ++b->annotations_written;
    return result;
}

} // namespace

int edfh_write_annotation(int handle, std::int64_t onset, std::int64_t duration,
                          const char* text, edf_annotation_placement* placed)
{
    return writeOrPlan(handle, onset, duration, text, placed, true);
}

int edfh_plan_annotation(int handle, std::int64_t onset, std::int64_t duration,
                         const char* text, edf_annotation_placement* placed)
{
    return writeOrPlan(handle, onset, duration, text, placed, false);
}

int edfh_cut_samples(int handle, std::int64_t samples)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = writingBlock(handle);
    if (!b || b->data_signals == 0 || samples < 0)
        return EDFH_ERR_GENERIC;
    const std::int64_t spr = b->signal_blocks[0].samples_per_record;
    if (b->records == 0 || samples >= b->records * spr)
        return EDFH_OK;
    // The record that holds the last sample kept stays, whatever comes after it goes.
    const std::int64_t keep = std::max<std::int64_t>(1, (samples + spr - 1) / spr);
    const std::int64_t within = samples - (keep - 1) * spr;
    const int bps = b->bytesPerSample();
    std::vector<unsigned char> zeros;
    const std::vector<double> none(static_cast<std::size_t>(
        std::max_element(b->signal_blocks.begin(), b->signal_blocks.end(),
                         [](const edf_handle_signal& x, const edf_handle_signal& y) {
                             return x.samples_per_record < y.samples_per_record;
                         })->samples_per_record), 0.0);
    try {
        zeros.resize(none.size() * static_cast<std::size_t>(bps));
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    if (std::fflush(b->stream) != 0)
        return EDFH_ERR_GENERIC;
    // The samples of the last record kept past the cut read as the zeros a record filled
    // up at the close holds.
    for (int k = 0; k < b->data_signals; ++k) {
        const edf_handle_signal& s = b->signal_blocks[static_cast<std::size_t>(k)];
        const std::int64_t from = (within * s.samples_per_record + spr - 1) / spr;
        const std::int64_t count = s.samples_per_record - from;
        if (count <= 0)
            continue;
        EdfSampleCodec::Encode(none.data(), static_cast<std::size_t>(count), 1.0, scaleOf(*b, s),
                               zeros.data());
        const off_t at = b->header_bytes + (keep - 1) * b->record_size + s.byte_offset
                         + from * bps;
        const auto bytes = static_cast<std::size_t>(count * bps);
        if (pwrite(fileno(b->stream), zeros.data(), bytes, at) != static_cast<ssize_t>(bytes))
            return EDFH_ERR_GENERIC;
    }
    // Annotations of the records that go are kept: they go where those past the last
    // record go at the close, at its last sample (as they came until then, so that one made
    // after the end is still found to be taken back). They are in the annotation file too,
    // at that sample, before the records go: a kill after the cut (a record of several
    // devices stopping one after another) loses none.
    const std::int64_t lastOnset =
        std::max<std::int64_t>(samples - 1, 0) * (b->record_duration_ticks / 10) / spr;
    std::vector<std::string> kept;
    std::vector<unsigned char> list;
    for (std::int64_t r = keep; r < b->records && !b->slots_unknown; ++r) {
        for (int k = 0; k < b->na; ++k) {
            const edf_slot_use& use = b->slot_use[static_cast<std::size_t>(r * b->na + k)];
            if (use.annotations == 0)
                continue;
            list.resize(use.bytes);
            const off_t at = b->header_bytes + r * b->record_size
                             + (b->record_size - b->annotation_bytes)
                             + k * b->annotation_signal_bytes;
            if (pread(fileno(b->stream), list.data(), list.size(), at)
                != static_cast<ssize_t>(list.size()))
                return EDFH_ERR_GENERIC;
            // TALs end with a NUL; the first of slot 0 keeps the record's time.
            std::size_t begin = 0;
            bool timekeeping = k == 0;
            for (std::size_t i = 0; i < list.size(); ++i) {
                if (list[i] != 0)
                    continue;
                if (!timekeeping && i > begin) {
                    kept.emplace_back(list.begin() + static_cast<std::ptrdiff_t>(begin),
                                      list.begin() + static_cast<std::ptrdiff_t>(i + 1));
                }
                timekeeping = false;
                begin = i + 1;
            }
        }
    }
    // Where the annotation file cannot be had, they are kept as before, for the close.
    for (const std::string& tal : kept) {
        const std::optional<std::string> retimed = retimedTal(*b, tal, lastOnset);
        journal(*b, retimed ? *retimed : tal);
    }
    auto& cut = b->pending_records[b->records].tals;
    for (std::string& tal : kept)
        cut.emplace_back(0, std::move(tal));
    const std::int64_t end = b->header_bytes + keep * b->record_size;
    if (ftruncate(fileno(b->stream), end) != 0 || std::fseek(b->stream, end, SEEK_SET) != 0)
        return EDFH_ERR_GENERIC;
    b->records = keep;
    b->write_position = 0;
    b->slot_use.resize(static_cast<std::size_t>(keep * b->na));
    return EDFH_OK;
}

int edfh_place_pending_annotations(int handle)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = writingBlock(handle);
    return b ? settlePending(*b) : EDFH_ERR_GENERIC;
}

std::int64_t edfh_annotations_aside(int handle)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    const edf_handle_block* b = writingBlock(handle);
    return b ? b->annotations_aside : std::int64_t(EDFH_ERR_GENERIC);
}

int edfh_set_annotation_room(int handle, int bytes)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || bytes < EDFH_ANNOTATION_BYTES || bytes > EDFH_MAX_ANNOTATION_ROOM)
        return EDFH_ERR_GENERIC;
    // A whole number of samples.
    const int sample = b->bytesPerSample();
    b->annotation_signal_bytes = (bytes + sample - 1) / sample * sample;
    return EDFH_OK;
}

int edfh_set_samples_per_record(int handle, int signal, int samples)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalNumber(handle, signal, &edf_handle_signal::samples_per_record, samples,
                           [samples](const edf_handle_block&) { return samples >= 1; });
}

// A physical value whose integer part does not fit the 8-character field would be cut.
int edfh_set_physical_max(int handle, int signal, double value)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalNumber(handle, signal, &edf_handle_signal::phys_max, value,
                           [value](const edf_handle_block&) {
                               return EdfText::fitsPhysicalField(value);
                           });
}

int edfh_set_physical_min(int handle, int signal, double value)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalNumber(handle, signal, &edf_handle_signal::phys_min, value,
                           [value](const edf_handle_block&) {
                               return EdfText::fitsPhysicalField(value);
                           });
}

int edfh_set_digital_max(int handle, int signal, int value)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalNumber(handle, signal, &edf_handle_signal::dig_max, value,
                           [value](const edf_handle_block& b) {
                               return value <= b.digitalLimitMax();
                           });
}

int edfh_set_digital_min(int handle, int signal, int value)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalNumber(handle, signal, &edf_handle_signal::dig_min, value,
                           [value](const edf_handle_block& b) {
                               return value >= b.digitalLimitMin();
                           });
}

int edfh_set_label(int handle, int signal, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_signal* s = settableSignal(handle, signal);
    if (!s || !text)
        return EDFH_ERR_GENERIC;
    const char* words = text;
    while (*words == ' ')
        ++words;
    if (std::strncmp(words, "EDF Annotations", 15) == 0
        || std::strncmp(words, "BDF Annotations", 15) == 0)
        return EDFH_ERR_GENERIC;
    copyInto(s->label, EdfText::strippedText(text, 16), 16);
    return EDFH_OK;
}

int edfh_set_unit(int handle, int signal, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalText(handle, signal, text,
                         [](edf_handle_signal& s) -> char* { return s.unit; }, 8);
}

int edfh_set_prefilter(int handle, int signal, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setSignalText(handle, signal, text,
                         [](edf_handle_signal& s) -> char* { return s.prefilter; }, 80);
}

int edfh_set_start_datetime(int handle, int year, int month, int day, int hour, int minute,
                            int second)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || b->annotations_begun || year < 1985 || year > 2084 || month < 1 || month > 12 || day < 1 || day > 31
        || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return EDFH_ERR_GENERIC;
    b->start_year = year;
    b->start_month = month;
    b->start_day = day;
    b->start_hour = hour;
    b->start_minute = minute;
    b->start_second = second;
    b->start_set = true;
    return EDFH_OK;
}

int edfh_set_patient_name(int handle, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setBlockText(handle, text, &edf_handle_block::patient_name);
}

int edfh_set_patient_code(int handle, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setBlockText(handle, text, &edf_handle_block::patient_code);
}

int edfh_set_sex(int handle, int sex)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || (sex != 0 && sex != 1))
        return EDFH_ERR_GENERIC;
    b->sex = sex == 1 ? "M" : "F";
    return EDFH_OK;
}

int edfh_set_birthdate(int handle, int year, int month, int day)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || year < 1800 || year > 3000 || month < 1 || month > 12 || day < 1 || day > 31)
        return EDFH_ERR_GENERIC;
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", day, month, year);
    b->birthdate = text;
    b->birth_year = year;
    b->birth_month = month;
    b->birth_day = day;
    return EDFH_OK;
}

int edfh_set_patient_additional(int handle, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setBlockText(handle, text, &edf_handle_block::patient_additional);
}

int edfh_set_admincode(int handle, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setBlockText(handle, text, &edf_handle_block::admin_code);
}

int edfh_set_equipment(int handle, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setBlockText(handle, text, &edf_handle_block::equipment);
}

int edfh_set_recording_additional(int handle, const char* text)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    return setBlockText(handle, text, &edf_handle_block::recording_additional);
}

int edfh_set_datarecord_duration(int handle, std::int64_t ticks)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || !EdfText::fitsDurationField(ticks))
        return EDFH_ERR_GENERIC;
    b->record_duration_ticks = ticks;
    b->record_duration = static_cast<double>(ticks) / EDFH_TICKS_PER_SECOND;
    return EDFH_OK;
}

int edfh_set_subsecond_starttime(int handle, std::int64_t ticks)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || ticks < 0 || ticks >= EDFH_TICKS_PER_SECOND
        || (b->annotations_begun && ticks != b->start_offset))
        return EDFH_ERR_GENERIC;
    b->start_offset = ticks;
    return EDFH_OK;
}

int edfh_set_annotation_signals(int handle, int count)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b || count < 1 || count > EDFH_MAX_ANNOTATION_SIGNALS
        || b->data_signals + count > EDFH_MAX_SIGNALS)
        return EDFH_ERR_GENERIC;
    b->na = count;
    return EDFH_OK;
}

int edfh_set_names_raw_file(int handle, int named)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b)
        return EDFH_ERR_GENERIC;
    b->names_raw = named != 0;
    return EDFH_OK;
}

int edfh_set_raw_file_of(int handle, int is)
{
    const std::lock_guard<std::mutex> locked(tableLock);
    edf_handle_block* b = settableBlock(handle);
    if (!b)
        return EDFH_ERR_GENERIC;
    b->is_raw_of = is != 0;
    return EDFH_OK;
}

const char* edfh_error_text(int code)
{
    switch (code) {
    case EDFH_OK:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "No error.");
    case EDFH_ERR_GENERIC:
        return QT_TRANSLATE_NOOP(
            "EdfHandleLayer",
            "Out of memory, invalid handle or argument, or a failed read or write.");
    case EDFH_ERR_OPEN:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "The file could not be opened or created.");
    case EDFH_ERR_FORMAT:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "The file is not a valid EDF or BDF file.");
    case EDFH_ERR_TOO_MANY_FILES:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "Too many EDF and BDF files are open.");
    case EDFH_ERR_READ:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "The file header could not be read.");
    case EDFH_ERR_ALREADY_OPEN:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "The file is already open.");
    case EDFH_ERR_FILETYPE:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "Only EDF+ and BDF+ files can be written.");
    case EDFH_ERR_SIGNAL_COUNT:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "Invalid number of signals.");
    case EDFH_ERR_DISCONTINUOUS:
        return QT_TRANSLATE_NOOP(
            "EdfHandleLayer",
            "Discontinuous EDF+D and BDF+D files are not supported.");
    case EDFH_ERR_ANNOTATION_MODE:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "Invalid annotation reading mode.");
    case EDFH_ERR_SAMPLES_PER_RECORD:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "A signal has no samples per data record.");
    case EDFH_ERR_DIGITAL_EQUAL:
        return QT_TRANSLATE_NOOP(
            "EdfHandleLayer",
            "A signal's digital maximum equals its digital minimum.");
    case EDFH_ERR_DIGITAL_INVERTED:
        return QT_TRANSLATE_NOOP(
            "EdfHandleLayer",
            "A signal's digital maximum is below its digital minimum.");
    case EDFH_ERR_PHYSICAL_EQUAL:
        return QT_TRANSLATE_NOOP(
            "EdfHandleLayer",
            "A signal's physical maximum equals its physical minimum.");
    case EDFH_ERR_RECORD_TOO_LARGE:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "A data record would be too large.");
    case EDFH_ERR_NO_ROOM:
        return QT_TRANSLATE_NOOP("EdfHandleLayer",
                                 "The annotation file beside the recording has reached its "
                                 "size limit.");
    case EDFH_ERR_TEXT_TOO_LONG:
        return QT_TRANSLATE_NOOP("EdfHandleLayer",
                                 "The annotation is longer than 4096 bytes.");
    case EDFH_ERR_NAME_TAKEN:
        return QT_TRANSLATE_NOOP("EdfHandleLayer",
                                 "The data record has no room left for the annotation, and the "
                                 "name of the annotation file beside the recording is another "
                                 "file's, which is not overwritten.");
    default:
        return QT_TRANSLATE_NOOP("EdfHandleLayer", "Unknown EDF error.");
    }
}
