#include "files/edf/EdfTal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QtGlobal>

#include "files/edf/EdfHeader.h"
#include "files/edf/EdfText.h"

namespace {

constexpr unsigned char TalSeparator = 0x14;
constexpr unsigned char DurationMark = 0x15;

bool isTextByte(unsigned char c)
{
    if (c == 0x7F)
        return false;
    return c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D;
}

bool beginsWith(const unsigned char* text, int length, const char* prefix)
{
    const int prefixLength = static_cast<int>(std::strlen(prefix));
    return length >= prefixLength && std::memcmp(text, prefix, prefixLength) == 0;
}

void keepAnnotation(edf_handle_block& b, std::int64_t onset, std::int64_t duration,
                    const unsigned char* durationText, int durationLength,
                    const unsigned char* text, int textLength)
{
    edf_read_annotation annotation;
    annotation.onset = onset - b.start_offset;
    annotation.duration = duration;
    const int kept = std::min(durationLength, 15);
    for (int i = 0; i < kept; ++i) {
        annotation.duration_text[i] =
            EdfText::isPrintable(durationText[i]) ? static_cast<char>(durationText[i]) : '.';
    }
    const auto length = EdfText::utf8Prefix(reinterpret_cast<const char*>(text),
                                            static_cast<std::size_t>(textLength),
                                            EDFH_READ_ANNOTATION_TEXT);
    annotation.text_offset = b.annotation_texts.size();
    annotation.text_length = static_cast<std::uint16_t>(length);
    b.annotation_texts.append(reinterpret_cast<const char*>(text), length);
    b.annotations.push_back(annotation);
}

} // namespace

namespace {

// What one TAL held besides its texts.
struct TalRead
{
    std::int64_t onset = 0;
    // Onset and an empty first text, as a time-keeping TAL has them.
    bool timekeepingForm = false;
    // Its text began "Recording ends" and the reading stops there.
    bool recordingEnds = false;
};

// One TAL from d[i] on, i left at the NUL that closes it. Keeps its texts but the
// time-keeping TAL's first one; false when the TAL is not whole, with what it kept taken
// back.
bool parseTal(const unsigned char* d, int size, int& i, bool timekeepingTal,
              const EdfTalState& state, edf_handle_block* target, TalRead& tal)
{
    std::int64_t& onset = tal.onset;
    const std::size_t keptBefore = target ? target->annotations.size() : 0;
    const std::size_t textBefore = target ? target->annotation_texts.size() : 0;
    const auto takeBack = [&] {
        if (target) {
            target->annotations.resize(keptBefore);
            target->annotation_texts.resize(textBefore);
        }
        return false;
    };

    const int onsetBegin = i;
    while (i < size && d[i] != TalSeparator && d[i] != DurationMark)
        ++i;
    if (i >= size)
        return false;
    if (!EdfText::parseOnset(reinterpret_cast<const char*>(d + onsetBegin), i - onsetBegin,
                             onset))
        return false;

    std::int64_t duration = EDFH_NO_DURATION;
    const unsigned char* durationText = nullptr;
    int durationLength = 0;
    if (d[i] == DurationMark) {
        const int durationBegin = ++i;
        while (i < size && d[i] != TalSeparator)
            ++i;
        if (i >= size)
            return false;
        if (!EdfText::parseDuration(reinterpret_cast<const char*>(d + durationBegin),
                                    i - durationBegin, duration))
            return false;
        durationText = d + durationBegin;
        durationLength = i - durationBegin;
    }
    ++i; // the separator after onset and duration
    tal.timekeepingForm = timekeepingTal && !durationText && i < size && d[i] == TalSeparator;

    bool firstText = true;
    for (;;) {
        if (i >= size)
            return takeBack();
        if (d[i] == 0)
            break;
        const int textBegin = i;
        while (i < size && d[i] != TalSeparator) {
            if (!isTextByte(d[i]))
                return takeBack();
            ++i;
        }
        if (i >= size)
            return takeBack();
        const int textLength = i - textBegin;
        if (!(timekeepingTal && firstText)) {
            if (state.stopAtRecordingEnds
                && beginsWith(d + textBegin, textLength, "Recording ends")) {
                tal.recordingEnds = true;
                return true;
            }
            if (target) {
                keepAnnotation(*target, onset, duration, durationText, durationLength,
                               d + textBegin, textLength);
            }
        }
        firstText = false;
        ++i;
    }
    return true;
}

} // namespace

bool edfParseAnnotationSignal(const unsigned char* d, int size, bool firstSignal,
                              std::int64_t record, EdfTalState& state, edf_handle_block* target)
{
    if (size < 1)
        return false;
    // A list that does not end in NUL lost its end; what reads whole before it is kept.
    bool whole = d[size - 1] == 0;
    bool timekept = false;
    int zeros = 0;
    bool firstTal = true;
    int i = 0;
    while (i < size) {
        if (d[i] == 0) {
            ++zeros;
            ++i;
            continue;
        }
        // Bytes after the zero fill.
        if (zeros >= 2)
            whole = false;
        zeros = 0;

        const int talBegin = i;
        // The time-keeping TAL opens the list.
        const bool timekeepingTal = firstSignal && firstTal && talBegin == 0;
        firstTal = false;
        TalRead tal;
        if (!parseTal(d, size, i, timekeepingTal, state, target, tal)) {
            // A damaged TAL is skipped up to the NUL that ends it; the list goes on after it.
            whole = false;
            i = talBegin;
            while (i < size && d[i] != 0)
                ++i;
            continue;
        }
        if (timekeepingTal)
            timekept = tal.timekeepingForm
                       && tal.onset == state.startOffset + record * state.recordDurationTicks;
        if (tal.recordingEnds)
            return whole && (timekept || !firstSignal);
    }
    return whole && (timekept || !firstSignal);
}

namespace {

// The bytes of the annotation signals, record after record, read with pread (a seek of
// the stream would drop its buffer for every record). Records that are mostly annotations
// are read in runs of whole records; larger ones one signal at a time, so that finding
// the annotations of a long recording does not copy all of its samples.
class AnnotationBytes
{
public:
    explicit AnnotationBytes(const edf_handle_block& b) : b(b), fd(fileno(b.stream))
    {
        std::int64_t annotationBytes = 0;
        for (int k = 0; k < b.na; ++k)
            annotationBytes += signalOf(k).samples_per_record * b.bytesPerSample();
        wholeRecords = b.record_size <= 4 * annotationBytes;
    }

    const edf_handle_signal& signalOf(int k) const
    {
        return b.signal_blocks[static_cast<std::size_t>(
            b.annotation_signals[static_cast<std::size_t>(k)])];
    }

    // size bytes of signal s in record r; nullptr when the file cannot give them.
    const unsigned char* read(std::int64_t r, const edf_handle_signal& s, int size)
    {
        if (wholeRecords)
            return runHolds(r) || readRun(r) ? run.data() + (r - runFirst) * b.record_size
                                                  + s.byte_offset
                                            : nullptr;
        bytes.resize(static_cast<std::size_t>(size));
        const off_t position = b.header_bytes + r * b.record_size + s.byte_offset;
        return readAt(bytes.data(), bytes.size(), position) ? bytes.data() : nullptr;
    }

private:
    bool runHolds(std::int64_t r) const { return r >= runFirst && r < runFirst + runCount; }

    // About a megabyte of whole records from r on; a last record cut short is not kept.
    bool readRun(std::int64_t r)
    {
        const std::int64_t budget = std::max<std::int64_t>(1, (1 << 20) / b.record_size);
        const std::int64_t count = std::min(budget, b.records - r);
        run.resize(static_cast<std::size_t>(count * b.record_size));
        runFirst = r;
        runCount = 0;
        const ssize_t got =
            pread(fd, run.data(), run.size(), b.header_bytes + r * b.record_size);
        runCount = got > 0 ? got / b.record_size : 0;
        return runCount > 0;
    }

    bool readAt(unsigned char* out, std::size_t size, off_t position) const
    {
        return pread(fd, out, size, position) == static_cast<ssize_t>(size);
    }

    const edf_handle_block& b;
    const int fd;
    bool wholeRecords = false;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> run;
    std::int64_t runFirst = 0;
    std::int64_t runCount = 0;
};

}

namespace {

// The onset of a list's opening time-keeping TAL ("+12.5" 0x14 0x14), false when the list
// does not open with one.
bool timekeepingOf(const unsigned char* d, int size, std::int64_t& ticks)
{
    int separator = -1;
    for (int i = 0; i < size - 1; ++i) {
        if (d[i] == TalSeparator) {
            separator = i;
            break;
        }
    }
    return separator > 0 && d[separator + 1] == TalSeparator
           && EdfText::parseOnset(reinterpret_cast<const char*>(d), separator, ticks);
}

// The file's start within its first second, from what the first records' time-keeping
// TALs say: the value two of them agree on, else record 0's, else the first one given.
std::optional<std::int64_t> agreedStart(const std::array<std::optional<std::int64_t>, 3>& starts)
{
    for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 2}}) {
        if (starts[a] && starts[a] == starts[b])
            return starts[a];
    }
    for (const auto& start : starts) {
        if (start)
            return start;
    }
    return std::nullopt;
}

// Why a header whose samples-per-record fields do not add up to the records in the file is
// refused.
const char* const SamplesDoNotFit = QT_TRANSLATE_NOOP(
    "EdfHandleLayer",
    "signal %1 has a number of samples per data record that does not fit the data records "
    "in the file");
const char* const SamplesOfFirstSignals = QT_TRANSLATE_NOOP(
    "EdfHandleLayer",
    "one of the first %1 signals has a number of samples per data record that does not fit "
    "the data records in the file");
const char* const SamplesDoNotAddUp = QT_TRANSLATE_NOOP(
    "EdfHandleLayer",
    "the numbers of samples per data record do not fit the data records in the file, which "
    "are %1 bytes long");

// A wrong samples-per-record field moves every record's annotation list, which then reads
// as damaged. When the file's size and two time-keeping TALs one record apart show records
// of another length than the fields add up to, the file is refused naming the field.
bool refusedForMisplacedLists(edf_handle_block& b)
{
    struct stat status {};
    if (b.unfinished || b.records_declared < 2 || fstat(fileno(b.stream), &status) != 0)
        return false;
    const std::int64_t body = static_cast<std::int64_t>(status.st_size) - b.header_bytes;
    if (body <= 0 || body % b.records_declared != 0)
        return false;
    const std::int64_t length = body / b.records_declared;
    if (length == b.record_size || length > (64 << 20))
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(2 * length));
    if (pread(fileno(b.stream), bytes.data(), bytes.size(), b.header_bytes)
        != static_cast<ssize_t>(bytes.size()))
        return false;
    // An onset of the first record fits in these bytes.
    constexpr int Window = 32;
    std::int64_t at = -1;
    for (std::int64_t p = 0; p < length && at < 0; ++p) {
        const unsigned char* here = bytes.data() + p;
        std::int64_t first = 0;
        std::int64_t second = 0;
        if ((*here == '+' || *here == '-')
            && timekeepingOf(here, static_cast<int>(std::min<std::int64_t>(Window, length - p)),
                             first)
            && timekeepingOf(here + length,
                             static_cast<int>(std::min<std::int64_t>(Window, length - p)),
                             second)
            && second - first == b.record_duration_ticks)
            at = p;
    }
    if (at < 0)
        return false;

    // One field off moves the lists by its change when it lies before the first annotation
    // signal, and leaves them in place when it lies at or after it.
    const int annotation = b.annotation_signals.front();
    const std::int64_t change = length - b.record_size;
    const std::int64_t shift =
        at - b.signal_blocks[static_cast<std::size_t>(annotation)].byte_offset;
    const int bytesPerSample = b.bytesPerSample();
    const auto refuse = [&b](const char* why, std::int64_t item) {
        b.refuse(why, item);
        return true;
    };
    const int from = shift == change ? 0 : shift == 0 ? annotation : -1;
    const int to = shift == change ? annotation : b.ns;
    std::vector<int> candidates;
    for (int i = std::max(from, 0); from >= 0 && i < to; ++i) {
        const int samples = b.signal_blocks[static_cast<std::size_t>(i)].samples_per_record;
        if (change % bytesPerSample == 0 && samples + change / bytesPerSample >= 1)
            candidates.push_back(i);
    }
    if (candidates.size() == 1)
        return refuse(SamplesDoNotFit, candidates.front() + 1);
    // Among signals of one rate, the one whose samples differ is the one written wrong.
    if (candidates.size() >= 3) {
        const auto samplesOf = [&b](int i) {
            return b.signal_blocks[static_cast<std::size_t>(i)].samples_per_record;
        };
        std::vector<int> odd;
        for (int i : candidates) {
            const auto same = std::count_if(candidates.begin(), candidates.end(),
                                            [&](int j) { return samplesOf(j) == samplesOf(i); });
            if (same == 1)
                odd.push_back(i);
        }
        if (odd.size() == 1)
            return refuse(SamplesDoNotFit, odd.front() + 1);
    }
    if (from == 0 && !candidates.empty())
        return refuse(SamplesOfFirstSignals, to);
    return refuse(SamplesDoNotAddUp, length);
}

// Whether data record r holds nothing but zero bytes: space the file system gave the file
// that its writer never filled.
bool zeroRecord(const edf_handle_block& b, std::int64_t r)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(b.record_size));
    if (pread(fileno(b.stream), bytes.data(), bytes.size(), b.header_bytes + r * b.record_size)
        != static_cast<ssize_t>(bytes.size()))
        return false;
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c == 0; });
}

} // namespace

int edfReadAnnotations(edf_handle_block& b, int mode)
{
    EdfTalState state;
    state.recordDurationTicks = b.record_duration_ticks;
    state.stopAtRecordingEnds = mode == EDFH_ANNOTATIONS_UNTIL_END && b.na == 1;
    const int bytesPerSample = b.bytesPerSample();
    auto damaged = [&b](std::int64_t record) {
        b.refuse(QT_TRANSLATE_NOOP("EdfHandleLayer",
                                   "the annotation list of data record %1 is damaged"),
                 record + 1);
        return EDFH_ERR_FORMAT;
    };

    try {
        AnnotationBytes source(b);
        const edf_handle_signal& first = source.signalOf(0);
        const int firstSize = first.samples_per_record * bytesPerSample;
        // The start comes from more than one record, so one damaged record cannot move
        // every other one off its time.
        std::array<std::optional<std::int64_t>, 3> starts;
        for (std::int64_t r = 0; r < std::min<std::int64_t>(3, b.records); ++r) {
            const unsigned char* bytes = source.read(r, first, firstSize);
            std::int64_t ticks = 0;
            if (bytes && timekeepingOf(bytes, firstSize, ticks)
                && ticks - r * b.record_duration_ticks <= 9999999)
                starts[static_cast<std::size_t>(r)] = ticks - r * b.record_duration_ticks;
        }
        const std::optional<std::int64_t> start = agreedStart(starts);
        if (mode == EDFH_ANNOTATIONS_NONE) {
            if (!start)
                return damaged(0);
            b.start_offset = *start;
            return EDFH_OK;
        }
        state.startOffset = start.value_or(0);
        b.start_offset = state.startOffset;

        for (std::int64_t r = 0; r < b.records; ++r) {
            bool whole = true;
            for (int k = 0; k < b.na; ++k) {
                const edf_handle_signal& s = source.signalOf(k);
                const int size = s.samples_per_record * bytesPerSample;
                const unsigned char* bytes = source.read(r, s, size);
                const bool read =
                    bytes && edfParseAnnotationSignal(bytes, size, k == 0, r, state, &b);
                whole = whole && read;
            }
            if (whole)
                continue;
            // Whatever the list gave before it broke stays, as for a closed file: a file
            // left unfinished is read around its damaged records too.
            b.damaged_records.push_back(r);
            if (zeroRecord(b, r))
                b.zeroed_records.push_back(r);
        }
        if (!b.damaged_records.empty()) {
            if (refusedForMisplacedLists(b))
                return EDFH_ERR_FORMAT;
            if (static_cast<std::int64_t>(b.damaged_records.size()) == b.records)
                return damaged(0);
        }
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    return EDFH_OK;
}

namespace {

// "+start" 0x14 0x14 0x00 of a record: its start from the header's start second.
std::string timekeepingTal(const edf_handle_block& b, std::int64_t record)
{
    const std::int64_t ticks = record * b.record_duration_ticks + b.start_offset;
    const auto seconds = static_cast<long long>(ticks / EDFH_TICKS_PER_SECOND);
    const auto fraction = static_cast<long long>(ticks % EDFH_TICKS_PER_SECOND);
    char text[48];
    int length = 0;
    if (b.start_offset == 0 && b.record_duration_ticks % EDFH_TICKS_PER_SECOND == 0)
        length = std::snprintf(text, sizeof text, "+%lld\x14\x14", seconds);
    else
        length = std::snprintf(text, sizeof text, "+%lld.%07lld\x14\x14", seconds, fraction);
    return std::string(text, static_cast<std::size_t>(length)) + '\0';
}

// Where slot s (record s / na, annotation signal s % na) begins in the file.
off_t slotPosition(const edf_handle_block& b, std::int64_t s)
{
    const std::int64_t na = b.na;
    return b.header_bytes + (s / na) * b.record_size + (b.record_size - b.annotation_bytes)
           + (s % na) * b.annotation_signal_bytes;
}

bool writeAt(const edf_handle_block& b, const void* bytes, std::size_t size, off_t position)
{
    // The stream holds nothing unwritten between records, so its descriptor is written
    // directly; a later record still goes to the stream's own position at the end.
    return pwrite(fileno(b.stream), bytes, size, position) == static_cast<ssize_t>(size);
}

} // namespace

namespace {

// The first slot of a record, from the last one that holds an annotation on, with room for
// size more bytes (the last byte of every slot stays NUL); -1 when none has.
int slotWithRoom(const edf_handle_block& b, const edf_slot_use* use, std::size_t size)
{
    const std::size_t room = static_cast<std::size_t>(b.annotation_signal_bytes) - 1;
    int from = 0;
    for (int k = 0; k < b.na; ++k) {
        if (use[k].annotations > 0)
            from = k;
    }
    for (int k = from; k < b.na; ++k) {
        if (use[k].bytes + size <= room)
            return k;
    }
    return -1;
}

// A record's slots before any annotation: slot 0 holds its time-keeping list.
std::vector<edf_slot_use> emptyRecordUse(const edf_handle_block& b, std::int64_t record)
{
    std::vector<edf_slot_use> use(static_cast<std::size_t>(b.na));
    use[0].bytes = static_cast<std::uint32_t>(timekeepingTal(b, record).size());
    return use;
}

void take(edf_slot_use& use, std::size_t bytes)
{
    use.bytes += static_cast<std::uint32_t>(bytes);
    ++use.annotations;
}

} // namespace

void edfComposeRecordAnnotations(const edf_handle_block& b, std::vector<unsigned char>& bytes,
                                 RecordSlotUse& use)
{
    const auto na = static_cast<std::size_t>(b.na);
    const auto slotBytes = static_cast<std::size_t>(b.annotation_signal_bytes);
    bytes.assign(na * slotBytes, 0);
    use.lists.fill(edf_slot_use());
    use.carried = 0;
    const std::string timekeeping = timekeepingTal(b, b.records);
    std::memcpy(bytes.data(), timekeeping.data(), timekeeping.size());
    use.lists[0].bytes = static_cast<std::uint32_t>(timekeeping.size());
    const auto put = [&](int slot, const std::string& tal) {
        edf_slot_use& into = use.lists[static_cast<std::size_t>(slot)];
        std::memcpy(bytes.data() + static_cast<std::size_t>(slot) * slotBytes + into.bytes,
                    tal.data(), tal.size());
        take(into, tal.size());
    };
    const auto pending = b.pending_records.find(b.records);
    if (pending != b.pending_records.end()) {
        // They were taken only where they fit, in the order they came.
        for (const auto& [slot, tal] : pending->second.tals) {
            if (use.lists[static_cast<std::size_t>(slot)].bytes + tal.size() <= slotBytes - 1)
                put(slot, tal);
        }
    }
    // Those carried, in their order, as far as the room holds them; none before its own
    // record.
    for (const edf_carried& waiting : b.carried) {
        if (waiting.record > b.records)
            break;
        const int slot = slotWithRoom(b, use.lists.data(), waiting.tal.size());
        if (slot < 0)
            break;
        put(slot, waiting.tal);
        ++use.carried;
    }
}

void edfCountWrittenRecord(edf_handle_block& b, const RecordSlotUse& use)
{
    // A record whose slots could not be noted is one nothing is placed in later.
    try {
        b.slot_use.insert(b.slot_use.end(), use.lists.begin(), use.lists.begin() + b.na);
    } catch (const std::bad_alloc&) {
        b.slots_unknown = true;
    }
    b.pending_records.erase(b.records);
    for (std::size_t i = 0; i < use.carried && !b.carried.empty(); ++i) {
        b.carried_bytes -= b.carried.front().tal.size();
        b.carried.pop_front();
    }
    ++b.records;
}

std::string edfAnnotationTal(std::int64_t onset, std::int64_t duration, const char* text,
                             std::size_t length, std::int64_t startOffsetTicks)
{
    std::string tal = "+" + EdfText::formatMicroseconds(onset + startOffsetTicks / 10);
    if (duration >= 0) {
        tal += static_cast<char>(DurationMark);
        tal += EdfText::formatMicroseconds(duration);
    }
    tal += static_cast<char>(TalSeparator);
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A control byte would end the text or the list early for every reader.
        tal += c < 0x20 || c == 0x7F ? '.' : text[i];
    }
    tal += static_cast<char>(TalSeparator);
    tal += '\0';
    return tal;
}

std::int64_t edfRecordOfOnset(const edf_handle_block& b, std::int64_t onsetMicroseconds)
{
    if (b.record_duration_ticks <= 0)
        return 0;
    return onsetMicroseconds / (b.record_duration_ticks / 10);
}

bool edfFindRoom(const edf_handle_block& b, std::int64_t record, std::size_t size, int& where,
                 int& slot)
{
    if (record < b.records) {
        if (b.slots_unknown)
            return false;
        where = EDFH_PLACED_RECORD;
        slot = slotWithRoom(b, &b.slot_use[static_cast<std::size_t>(record * b.na)], size);
        return slot >= 0;
    }
    where = EDFH_PLACED_PENDING;
    const auto pending = b.pending_records.find(record);
    if (pending != b.pending_records.end()) {
        slot = slotWithRoom(b, pending->second.use.data(), size);
    } else {
        const std::vector<edf_slot_use> use = emptyRecordUse(b, record);
        slot = slotWithRoom(b, use.data(), size);
    }
    return slot >= 0;
}

int edfPlaceInRecord(edf_handle_block& b, const std::string& tal, std::int64_t record, int where,
                     int slot)
{
    if (where == EDFH_PLACED_RECORD) {
        const std::int64_t s = record * b.na + slot;
        edf_slot_use& use = b.slot_use[static_cast<std::size_t>(s)];
        if (!writeAt(b, tal.data(), tal.size(), slotPosition(b, s) + use.bytes))
            return EDFH_ERR_GENERIC;
        take(use, tal.size());
        return EDFH_OK;
    }
    edf_pending_record& pending = b.pending_records[record];
    if (pending.use.empty())
        pending.use = emptyRecordUse(b, record);
    pending.tals.emplace_back(slot, tal);
    take(pending.use[static_cast<std::size_t>(slot)], tal.size());
    return EDFH_OK;
}

int edfGrowAnnotationFile(edf_handle_block& b, const std::string& tal)
{
    // Into the last record while it has room, so the file holds them in the order they came.
    int where = EDFH_PLACED_RECORD;
    int slot = -1;
    if (b.records > 0 && edfFindRoom(b, b.records - 1, tal.size(), where, slot))
        return edfPlaceInRecord(b, tal, b.records - 1, where, slot);
    return edfAppendAnnotationRecord(b, tal);
}

int edfAppendAnnotationRecord(edf_handle_block& b, const std::string& tal)
{
    if (b.records == 0 && (edfWriteHeader(b) != EDFH_OK || std::fflush(b.stream) != 0))
        return EDFH_ERR_GENERIC;
    RecordSlotUse use;
    std::vector<unsigned char> bytes;
    edfComposeRecordAnnotations(b, bytes, use);
    if (use.lists[0].bytes + tal.size() > bytes.size() - 1)
        return EDFH_ERR_GENERIC;
    std::memcpy(bytes.data() + use.lists[0].bytes, tal.data(), tal.size());
    take(use.lists[0], tal.size());
    const off_t end = b.header_bytes + b.records * b.record_size;
    if (!writeAt(b, bytes.data(), bytes.size(), end))
        return EDFH_ERR_GENERIC;
    edfCountWrittenRecord(b, use);
    return EDFH_OK;
}
