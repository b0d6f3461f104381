#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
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
    char duration_text[16] = {};
};

// How much of one annotation signal's bytes in a written record is in use.
struct edf_slot_use
{
    std::uint32_t bytes = 0;
    std::uint32_t annotations = 0;
};

// The annotations kept for a record not yet written: how full its slots will be, and each
// annotation's list entry with its slot, in the order they came.
struct edf_pending_record
{
    std::vector<edf_slot_use> use;
    std::vector<std::pair<int, std::string>> tals;
};

// An annotation its own record had no room for, waiting for a later record with room: the
// record its onset lies in, its onset (microseconds) and its list entry.
struct edf_carried
{
    std::int64_t record = 0;
    std::int64_t onset = 0;
    std::string tal;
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
    // Writing: bytes of every annotation signal in a record (EDFH_ANNOTATION_BYTES unless the
    // writer gave more room, and more in an annotation file beside another file).
    int annotation_signal_bytes = EDFH_ANNOTATION_BYTES;
    // Writing: per written record, na slots (one per annotation signal), how full each is.
    // An annotation goes into the record its onset lies in: at once into a record in the
    // file, else with its record when that is written (pending_records); within a record
    // into the slot last used or a later one, so the file holds them in the order they came.
    std::vector<edf_slot_use> slot_use;
    // The slots of the written records could not be noted: nothing more goes into them.
    bool slots_unknown = false;
    std::map<std::int64_t, edf_pending_record> pending_records;
    // Writing: an annotation was written, so the start the onsets count from is fixed.
    bool annotations_begun = false;
    // Writing: the header is in the file (written with the first record, or at the close).
    bool header_written = false;
    // Writing: the recording field names the annotation file (EDFH_ANNOTATION_FILE_MARK).
    // Reading: it does.
    bool names_aside = false;
    // The recording field names the file of the unfiltered samples (EDFH_RAW_FILE_MARK).
    bool names_raw = false;
    // The recording field says the file is a recording's annotation file, or its unfiltered
    // samples' file (EDFH_OWN_ANNOTATION_FILE_MARK, EDFH_OWN_RAW_FILE_MARK).
    bool is_aside_of = false;
    bool is_raw_of = false;
    // Writing a file of data records: its annotation file, the journal of what is not in a
    // written record yet. Every annotation kept for a record to come or carried goes into
    // it at once, so a process killed keeps them; it is made (never over another file) at
    // the first of them, and the header names it from then on. At the close, what reached
    // the records leaves it: it is removed when everything did, else it holds the rest.
    std::unique_ptr<edf_handle_block> aside;
    // Annotations their own record had no room for, in the order of their onsets: each
    // record written takes from the front what its room holds. While any waits, later ones
    // for records to come queue behind it, so those records hold them in the order of their
    // onsets; one whose record is in the file and has room goes there (onsets in the lists
    // are absolute, so a carried one read records later keeps its time).
    std::deque<edf_carried> carried;
    std::size_t carried_bytes = 0;
    // What no record has room for (longer than the room, or left when the file closed), as
    // the annotation file holds it at the close.
    std::vector<std::string> left_aside;
    std::int64_t annotations_written = 0;
    std::int64_t annotations_aside = 0;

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
