#pragma once

#include <array>
#include <string>

#include "files/edf/EdfHandleBlock.h"

// Reads the time-stamped annotation lists of every record of a checked EDF+ or
// BDF+ file into the block; returns 0, EDFH_ERR_FORMAT or EDFH_ERR_GENERIC (memory).
// A record whose list is damaged, in a closed file or one never closed, keeps what reads
// whole of it and is noted in damaged_records (in zeroed_records too when it holds only
// zero bytes). A file none of whose records reads whole, or whose lists lie where other
// samples per record would put them, is refused.
int edfReadAnnotations(edf_handle_block& block, int mode);

// Parses one annotation signal's bytes of one record into target (may be null): every
// TAL that reads whole is kept, a damaged one is skipped up to its NUL. True when the
// list is whole and, for the first signal, opens with the time-keeping TAL of the
// record's start (startOffset + record x duration). Exposed for the fuzz target.
struct EdfTalState
{
    std::int64_t startOffset = 0;
    std::int64_t recordDurationTicks = EDFH_TICKS_PER_SECOND;
    bool stopAtRecordingEnds = false;
};
bool edfParseAnnotationSignal(const unsigned char* bytes, int size, bool firstSignal,
                              std::int64_t record, EdfTalState& state,
                              edf_handle_block* target);

// The annotation bytes of the next record of a file being written: its time-keeping TAL,
// the annotations kept for it (pending_records), then from the front of those carried what
// its room holds, and zero fill to na annotation signals. Notes how full each slot is and
// how many carried ones it took.
struct RecordSlotUse
{
    std::array<edf_slot_use, EDFH_MAX_ANNOTATION_SIGNALS> lists;
    std::size_t carried = 0;
};
void edfComposeRecordAnnotations(const edf_handle_block& block, std::vector<unsigned char>& bytes,
                                 RecordSlotUse& use);

// Counts a record that reached the file, with how full its lists are, and lets go of the
// annotations kept for it and of the carried ones it took.
void edfCountWrittenRecord(edf_handle_block& block, const RecordSlotUse& use);

// One annotation as a TAL with its closing NUL: onset and duration in microseconds (a
// negative duration writes none), onsets counted from the header's start second, so the
// file's part of a second is added. Bytes of the text below 0x20 and 0x7F become ".".
std::string edfAnnotationTal(std::int64_t onset, std::int64_t duration, const char* text,
                             std::size_t length, std::int64_t startOffsetTicks);

// The data record (from 0) an onset in microseconds from the file's first sample lies in.
std::int64_t edfRecordOfOnset(const edf_handle_block& block, std::int64_t onsetMicroseconds);

// Whether record (written, or one still to come) has room for size more bytes of lists,
// in the slot last used or a later one: where (EDFH_PLACED_RECORD for a record in the file,
// EDFH_PLACED_PENDING for one to come) and the slot.
bool edfFindRoom(const edf_handle_block& block, std::int64_t record, std::size_t size,
                 int& where, int& slot);

// Puts the TAL where edfFindRoom found room: written at once into a record in the file (a
// process killed after this keeps it), or kept to be written with its record. EDFH_OK, or
// EDFH_ERR_GENERIC when the write failed.
int edfPlaceInRecord(edf_handle_block& block, const std::string& tal, std::int64_t record,
                     int where, int slot);

// For a file of annotation signals only: the TAL into its last record while that has room,
// else into a record appended for it (the header first when no record is written yet),
// written at once. EDFH_OK, or EDFH_ERR_GENERIC when the write failed (the file then ends
// where it did).
int edfGrowAnnotationFile(edf_handle_block& block, const std::string& tal);
int edfAppendAnnotationRecord(edf_handle_block& block, const std::string& tal);
