#include "files/edf/EdfTal.h"

#include <algorithm>
#include <cstring>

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

bool edfParseAnnotationSignal(const unsigned char* d, int size, bool firstSignal,
                              std::int64_t record, EdfTalState& state, edf_handle_block* target)
{
    if (size < 1 || d[size - 1] != 0)
        return false;

    if (firstSignal) {
        int separator = -1;
        for (int i = 0; i < size - 2; ++i) {
            if (d[i] == TalSeparator) {
                separator = i;
                break;
            }
        }
        if (separator < 0 || d[separator + 1] != TalSeparator)
            return false;
        std::int64_t ticks = 0;
        if (!EdfText::parseOnset(reinterpret_cast<const char*>(d), separator, ticks))
            return false;
        if (record == 0) {
            if (ticks > 9999999)
                return false;
            state.startOffset = ticks;
        } else if (ticks - state.previousTimekeeping != state.recordDurationTicks) {
            return false;
        }
        state.previousTimekeeping = ticks;
        if (target)
            target->start_offset = state.startOffset;
    }

    int zeros = 0;
    bool firstTal = true;
    int i = 0;
    while (i < size) {
        if (d[i] == 0) {
            ++zeros;
            ++i;
            continue;
        }
        if (zeros >= 2)
            return false;
        zeros = 0;

        const int onsetBegin = i;
        while (i < size && d[i] != TalSeparator && d[i] != DurationMark)
            ++i;
        if (i >= size)
            return false;
        std::int64_t onset = 0;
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

        bool firstText = true;
        for (;;) {
            if (i >= size)
                return false;
            if (d[i] == 0) {
                zeros = 1;
                ++i;
                break;
            }
            const int textBegin = i;
            while (i < size && d[i] != TalSeparator) {
                if (!isTextByte(d[i]))
                    return false;
                ++i;
            }
            if (i >= size)
                return false;
            const int textLength = i - textBegin;
            const bool timekeepingText = firstSignal && firstTal && firstText;
            if (!timekeepingText) {
                if (state.stopAtRecordingEnds && beginsWith(d + textBegin, textLength,
                                                            "Recording ends"))
                    return true;
                if (target) {
                    keepAnnotation(*target, onset, duration, durationText, durationLength,
                                   d + textBegin, textLength);
                }
            }
            firstText = false;
            ++i;
        }
        firstTal = false;
    }
    return true;
}

int edfReadAnnotations(edf_handle_block& b, int mode)
{
    EdfTalState state;
    state.recordDurationTicks = b.record_duration_ticks;
    state.stopAtRecordingEnds = mode == EDFH_ANNOTATIONS_UNTIL_END && b.na == 1;
    const int bytesPerSample = b.bytesPerSample();

    try {
        std::vector<unsigned char> bytes;
        for (std::int64_t r = 0; r < b.records; ++r) {
            for (int k = 0; k < b.na; ++k) {
                const edf_handle_signal& s =
                    b.signal_blocks[static_cast<std::size_t>(b.annotation_signals[static_cast<std::size_t>(k)])];
                const int size = s.samples_per_record * bytesPerSample;
                bytes.resize(static_cast<std::size_t>(size));
                const std::int64_t position = b.header_bytes + r * b.record_size + s.byte_offset;
                if (fseeko(b.stream, position, SEEK_SET) != 0
                    || std::fread(bytes.data(), 1, bytes.size(), b.stream) != bytes.size())
                    return EDFH_ERR_FORMAT;
                if (mode == EDFH_ANNOTATIONS_NONE) {
                    // Only the time-keeping TAL of the first record counts.
                    if (!edfParseAnnotationSignal(bytes.data(), size, true, 0, state, nullptr))
                        return EDFH_ERR_FORMAT;
                    b.start_offset = state.startOffset;
                    return EDFH_OK;
                }
                if (!edfParseAnnotationSignal(bytes.data(), size, k == 0, r, state, &b))
                    return EDFH_ERR_FORMAT;
            }
        }
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    b.start_offset = state.startOffset;
    return EDFH_OK;
}

void edfComposeRecordAnnotations(std::int64_t record, int annotationSignals,
                                 std::vector<unsigned char>& bytes)
{
    bytes.assign(static_cast<std::size_t>(annotationSignals) * EDFH_ANNOTATION_BYTES, 0);
    char text[32];
    const int length = std::snprintf(text, sizeof text, "+%lld\x14\x14",
                                     static_cast<long long>(record));
    std::memcpy(bytes.data(), text, static_cast<std::size_t>(length));
}

std::string edfAnnotationTal(const edf_pending_annotation& a)
{
    std::string tal = "+" + EdfText::formatMicroseconds(a.onset);
    if (a.duration >= 0) {
        tal += static_cast<char>(DurationMark);
        tal += EdfText::formatMicroseconds(a.duration);
    }
    tal += static_cast<char>(TalSeparator);
    tal += a.text;
    tal += static_cast<char>(TalSeparator);
    tal += '\0';
    return tal;
}

std::size_t edfWritePendingAnnotations(edf_handle_block& b)
{
    const std::size_t count = b.pending.size();
    if (count == 0 || b.na < 1)
        return count;
    // One annotation per slot while they all fit that way; otherwise pack as many
    // into each slot as its 120 bytes hold, so nothing is dropped that could be kept.
    const std::int64_t slots = b.records * b.na;
    const bool onePerSlot = static_cast<std::int64_t>(count) <= slots;

    std::vector<unsigned char> bytes;
    std::size_t next = 0;
    for (std::int64_t r = 0; r < b.records && next < count; ++r) {
        const std::size_t firstOfRecord = next;
        edfComposeRecordAnnotations(r, b.na, bytes);
        for (int k = 0; k < b.na && next < count; ++k) {
            unsigned char* slot = bytes.data() + static_cast<std::size_t>(k) * EDFH_ANNOTATION_BYTES;
            // Slot 0 starts with the time-keeping TAL and its closing NUL.
            std::size_t used = k == 0 ? std::strlen(reinterpret_cast<char*>(slot)) + 1 : 0;
            int placed = 0;
            while (next < count && !(onePerSlot && placed == 1)) {
                const std::string tal = edfAnnotationTal(b.pending[next]);
                // The slot's last byte must stay NUL.
                if (used + tal.size() > EDFH_ANNOTATION_BYTES - 1)
                    break;
                std::memcpy(slot + used, tal.data(), tal.size());
                used += tal.size();
                ++placed;
                ++next;
            }
        }
        const std::int64_t position = b.header_bytes + r * b.record_size
                                      + (b.record_size - b.annotation_bytes);
        if (fseeko(b.stream, position, SEEK_SET) != 0
            || std::fwrite(bytes.data(), 1, bytes.size(), b.stream) != bytes.size())
            return count - firstOfRecord;
    }
    return count - next;
}
