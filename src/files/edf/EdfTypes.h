#pragma once

#include <cstdint>

// Records and result codes of the EDF handle layer (EdfHandleLayer.h). Times are
// 64-bit counts of 100 ns ticks.

constexpr int EDFH_MAX_FILES = 64;
constexpr int EDFH_MAX_SIGNALS = 640;
constexpr int EDFH_MAX_ANNOTATION_SIGNALS = 64;
constexpr std::int64_t EDFH_TICKS_PER_SECOND = 10000000;
// Bytes every annotation signal occupies in each data record of a written file, unless
// the writer gives its annotations more room (edfh_set_annotation_room).
constexpr int EDFH_ANNOTATION_BYTES = 120;
// Most room one annotation signal may take in each data record.
constexpr int EDFH_MAX_ANNOTATION_ROOM = 1 << 20;
// Longest annotation text written, in bytes; a longer one is refused, not cut.
constexpr int EDFH_WRITE_ANNOTATION_LIMIT = 4096;
// Longest annotation text kept when reading, in bytes: whatever the writer takes reads
// back whole.
constexpr int EDFH_READ_ANNOTATION_TEXT = EDFH_WRITE_ANNOTATION_LIMIT;
// The annotation file beside a written file (edfh_annotation_file), which holds what is not
// in a written data record yet: its one annotation signal holds the longest annotation
// whole, with the time-keeping list before it.
constexpr int EDFH_ASIDE_ANNOTATION_BYTES = 4224;
// The annotation file refuses annotations beyond this size, so that a flood of them
// cannot fill the disk.
constexpr std::int64_t EDFH_ASIDE_FILE_LIMIT = std::int64_t(512) << 20;
// What a recording's recording field ends with when it has an annotation file: only then
// is the file of its name with "-annotations" (edfh_annotation_file) read with it. Readers
// of the header fields never see it.
constexpr const char* EDFH_ANNOTATION_FILE_MARK = "+annotations";
// What a recording's recording field has before that when the program wrote its unfiltered
// samples beside it, into the file of its name with ".bdf": only then is a file of that name
// the recording's. Readers of the header fields never see it either.
constexpr const char* EDFH_RAW_FILE_MARK = "+raw";
// What the recording field of a file the program wrote beside a recording has there instead:
// the file says itself that it is the annotation file, or the unfiltered samples' file, of
// the recording of its name whose start it has. A tool that makes the recording anonymous
// rewrites the recording's own header and with it the marks above, never this file's.
// Readers of the header fields never see these marks either.
constexpr const char* EDFH_OWN_ANNOTATION_FILE_MARK = "+annotationsof";
constexpr const char* EDFH_OWN_RAW_FILE_MARK = "+rawof";
// This program's writer stores every sample negated and its reader negates it back.
constexpr double EDF_STORED_SIGN = -1.0;
// Duration of an annotation read without a duration field.
constexpr std::int64_t EDFH_NO_DURATION = -10000000;

enum EdfFileType : int {
    EDFH_FILETYPE_EDF = 0,
    EDFH_FILETYPE_EDFPLUS = 1,
    EDFH_FILETYPE_BDF = 2,
    EDFH_FILETYPE_BDFPLUS = 3,
};

enum EdfResultCode : int {
    EDFH_OK = 0,
    EDFH_ERR_GENERIC = -1,            // memory, bad handle, refused argument, failed sample I/O
    EDFH_ERR_OPEN = -2,               // opening or creating the file failed
    EDFH_ERR_FORMAT = -3,             // the header check or the annotation lists failed
    EDFH_ERR_TOO_MANY_FILES = -4,
    EDFH_ERR_READ = -5,               // the whole header could not be read
    EDFH_ERR_ALREADY_OPEN = -6,
    EDFH_ERR_FILETYPE = -7,
    EDFH_ERR_SIGNAL_COUNT = -9,
    EDFH_ERR_DISCONTINUOUS = -10,
    EDFH_ERR_ANNOTATION_MODE = -11,
    EDFH_ERR_SAMPLES_PER_RECORD = -22,
    EDFH_ERR_DIGITAL_EQUAL = -23,
    EDFH_ERR_DIGITAL_INVERTED = -24,
    EDFH_ERR_PHYSICAL_EQUAL = -25,
    EDFH_ERR_RECORD_TOO_LARGE = -26,
    EDFH_ERR_NO_ROOM = -27,           // the annotation file beside the file is full, or too
                                      // much waits for the records to come
    EDFH_ERR_TEXT_TOO_LONG = -28,     // longer than EDFH_WRITE_ANNOTATION_LIMIT bytes
    EDFH_ERR_NAME_TAKEN = -29,        // the annotation file's name is another file's
};

// Where an annotation of a file being written went (edfh_write_annotation).
enum EdfAnnotationPlace : int {
    EDFH_PLACED_RECORD = 0,           // into a data record already in the file
    EDFH_PLACED_PENDING = 1,          // kept for its data record, written with it
    EDFH_PLACED_CARRIED = 2,          // its record has no room: into the first later record
                                      // with room, in the annotation file beside meanwhile
};

struct edf_annotation_placement
{
    int where = EDFH_PLACED_RECORD;   // EdfAnnotationPlace
    // The data record its onset lies in (the last one when it lies past the file's end),
    // counted from 0: its samples are in the file once that many + 1 records are.
    std::int64_t record = 0;
};

enum EdfAnnotationMode : int {
    EDFH_ANNOTATIONS_NONE = 0,        // only the sub-second start offset is taken
    EDFH_ANNOTATIONS_UNTIL_END = 1,   // stops a record's list at "Recording ends"
    EDFH_ANNOTATIONS_ALL = 2,
};

// One data signal of a file opened for reading.
struct edf_hdr_signal
{
    char label[17];
    std::int64_t samples_in_file;
    double phys_max;
    double phys_min;
    int dig_max;
    int dig_min;
    int samples_per_record;
    char unit[9];
    char prefilter[81];
    char transducer[81];
};

// Everything a reader learns about a file when it is opened.
struct edf_hdr_struct
{
    int handle;
    int filetype;                     // EdfFileType, or the negative result code on failure
    int data_signals;
    std::int64_t file_duration;       // ticks
    int start_day;
    int start_month;
    int start_year;
    std::int64_t start_subsecond;     // ticks
    int start_second;
    int start_minute;
    int start_hour;
    char patient[81];                 // plain EDF and BDF only
    char recording[81];               // plain EDF and BDF only
    char patient_code[81];            // this and the following texts: EDF+ and BDF+ only
    char sex[16];
    char sex_copy[16];
    char birthdate[16];
    int birth_day;
    int birth_month;
    int birth_year;
    char patient_name[81];
    char patient_additional[81];
    char admin_code[81];
    char technician[81];
    char equipment[81];
    char recording_additional[81];
    std::int64_t record_duration;     // ticks
    std::int64_t records_in_file;
    std::int64_t annotations_in_file;
    // The writer never closed the file: its records were counted from the file's size.
    int unfinished;
    // The count the header gives (-1 when never closed). A copy cut short holds fewer
    // records in the file; bytes past the declared records are counted in extra_bytes
    // and left unread.
    std::int64_t records_declared;
    std::int64_t extra_bytes;
    // Data records whose annotation list is damaged: their samples are read, what could
    // not be read of their lists is left out (edfh_damaged_records names them).
    std::int64_t damaged_records;
    // The reserved field says EDF+ or BDF+ but no signal is an annotation signal: the file
    // is read as plain EDF or BDF.
    int plus_without_annotations;
    // The recording field says the file has an annotation file (EDFH_ANNOTATION_FILE_MARK,
    // which the texts above leave out).
    int names_annotation_file;
    // The file says itself that it is a recording's annotation file
    // (EDFH_OWN_ANNOTATION_FILE_MARK), or its unfiltered samples' file (EDFH_OWN_RAW_FILE_MARK).
    int is_annotation_file_of;
    int is_raw_file_of;
    // Why a file was refused as EDFH_ERR_FORMAT: an untranslated text of the context
    // "EdfHandleLayer" whose %1 is fault_item (a 1-based signal or data record); null
    // for other results.
    const char* format_fault;
    std::int64_t fault_item;
    edf_hdr_signal signal_info[EDFH_MAX_SIGNALS];
};

// One annotation read from a file.
struct edf_annotation_struct
{
    std::int64_t onset;               // ticks from the start time
    std::int64_t duration;            // ticks, EDFH_NO_DURATION when the list gave none
    char duration_text[20];
    char text[EDFH_READ_ANNOTATION_TEXT + 1];   // UTF-8
};
