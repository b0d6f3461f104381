#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "files/edf/EdfTypes.h"

// Internal state of one open file of the handle layer. Not for use outside files/edf/.

struct edf_handle_signal
{
    char label[17] = {};
    char transducer[81] = {};
    char unit[9] = {};
    double phys_min = 0;
    double phys_max = 0;
    int dig_min = 0;
    int dig_max = 0;
    char prefilter[81] = {};
    int samples_per_record = 0;
    char reserved[33] = {};
    double offset = 0;
    int byte_offset = 0;
    double bit_value = 0;
    int annotation = 0;
    std::int64_t read_pointer = 0;
};

// An annotation kept from reading; texts live in the block's text pool.
struct edf_read_annotation
{
    std::int64_t onset = 0;
    std::int64_t duration = EDFH_NO_DURATION;
    std::size_t text_offset = 0;
    std::uint16_t text_length = 0;
    std::uint8_t spill_room = 0;
    char duration_text[16] = {};
};

struct edf_pending_annotation
{
    std::int64_t onset = 0;           // microseconds
    std::int64_t duration = -1;       // microseconds, or the caller's value when below 1
    // A later part of a text spilled over several annotations: it waits while the part
    // before it waits, so the parts keep their order.
    bool continued = false;
    // The last part of its text: readers must see that nothing of the text follows it.
    bool last = true;
    // Where the part before it went. A later part goes to no earlier record and no lower
    // annotation signal, so that a reader going record by record and one going signal by
    // signal both meet the parts in order.
    std::int64_t after_record = -1;
    int after_slot = 0;
    // The text it belongs to, counted from 0 per file.
    std::int64_t text_serial = 0;
    // Its text was cut at EDFH_WRITE_ANNOTATION_LIMIT.
    bool clipped = false;
    char text[EDFH_WRITE_ANNOTATION_TEXT + 1] = {};
};

// How much of one 120-byte annotation slot of a written record is in use.
struct edf_slot_use
{
    std::uint8_t bytes = 0;
    std::uint8_t annotations = 0;
};

struct edf_handle_block
{
    std::FILE* stream = nullptr;
    std::string path;
    int write_mode = 0;

    char version[9] = {};
    char patient[81] = {};
    char recording[81] = {};

    std::string patient_code;
    std::string sex;
    std::string birthdate;
    int birth_day = 0;
    int birth_month = 0;
    int birth_year = 0;
    std::string patient_name;
    std::string patient_additional;
    std::string startdate_text;
    std::string admin_code;
    std::string technician;
    std::string equipment;
    std::string recording_additional;

    std::int64_t start_time_ticks = 0;
    bool start_set = false;
    int start_day = 0;
    int start_month = 0;
    int start_year = 0;
    int start_second = 0;
    int start_minute = 0;
    int start_hour = 0;

    char reserved[45] = {};

    int header_bytes = 0;
    int ns = 0;
    std::int64_t records = 0;
    std::int64_t record_size = 0;
    // Read with "-1" records: the writer never closed it.
    int unfinished = 0;
    std::int64_t records_declared = 0;
    std::int64_t extra_bytes = 0;
    // Reading: why the header check or the annotation lists refused the file.
    const char* fault = nullptr;
    std::int64_t fault_item = 0;
    // Reading: records (from 0) whose annotation list did not read whole.
    std::vector<std::int64_t> damaged_records;
    // Reading: those of them that hold only zero bytes.
    std::vector<std::int64_t> zeroed_records;
    // Reading: marked EDF+ or BDF+ without an annotation signal, read as plain.
    int plus_without_annotations = 0;

    std::vector<int> annotation_signals;
    int na = 0;
    std::vector<int> data_map;
    int data_signals = 0;

    int edf = 0;
    int edfplus = 0;
    int bdf = 0;
    int bdfplus = 0;
    int discontinuous = 0;

    int write_position = 0;
    std::int64_t start_offset = 0;
    double record_duration = 1.0;
    std::int64_t record_duration_ticks = EDFH_TICKS_PER_SECOND;
    int annotation_bytes = 0;

    // Writing: the record being assembled, written whole once its last signal is in.
    // Reading: the bytes of one signal's stretch of a record.
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> record_annotations;
    // Reading: whole records from cache_first on, kept for the next reads.
    std::vector<unsigned char> cache;
    std::int64_t cache_first = -1;
    std::int64_t cache_records = 0;
    std::vector<edf_handle_signal> signal_blocks;

    std::vector<edf_read_annotation> annotations;
    std::string annotation_texts;
    // Stored for writing and not yet in a record, in the order they came.
    std::vector<edf_pending_annotation> pending;
    // Every text stored for writing, and the parts of texts stored and written.
    std::int64_t annotations_stored = 0;
    std::int64_t parts_stored = 0;
    std::int64_t parts_written = 0;
    // Texts cut at EDFH_WRITE_ANNOTATION_LIMIT.
    std::int64_t texts_clipped = 0;
    // Which pending parts the record being composed took.
    std::vector<unsigned char> placed;
    // Per onset and duration, the record and annotation signal that took the last part of
    // that time: readers join the parts of a text by their time, so a later text of the
    // same time goes after it as a later part of one text would.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, int>> time_slots;
    // Per written record, na slots: where annotations left at close can still go.
    std::vector<edf_slot_use> slot_use;
    bool slot_use_valid = true;

    // Records the reason of a format fault; always false, for the checks to return.
    bool refuse(const char* why, std::int64_t item = 0)
    {
        fault = why;
        fault_item = item;
        return false;
    }

    int bytesPerSample() const { return bdf ? 3 : 2; }
    int digitalLimitMin() const { return bdf ? -8388608 : -32768; }
    int digitalLimitMax() const { return bdf ? 8388607 : 32767; }
};
