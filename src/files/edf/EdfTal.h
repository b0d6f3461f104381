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

// The annotation bytes of the next record of a file being written: its time-keeping TAL
// and zero fill to na x 120 bytes, and with takeDue the stored annotations whose onset
// lies before the record's end, packed into the slots as far as they fit; the others stay
// stored for the records that follow. Notes how full each slot is.
using RecordSlotUse = std::array<edf_slot_use, EDFH_MAX_ANNOTATION_SIGNALS>;
int edfComposeRecordAnnotations(edf_handle_block& block, bool takeDue,
                                std::vector<unsigned char>& bytes, RecordSlotUse& use);

// Composes the annotation bytes of the next record, writes them at the stream's position
// and counts the record; EDFH_OK, or EDFH_ERR_GENERIC when the write failed.
int edfWriteRecordAnnotations(edf_handle_block& block, bool takeDue);

// Counts a record that reached the file with the annotations placed in it.
void edfCountWrittenRecord(edf_handle_block& block, int placed, const RecordSlotUse& use);

// One stored annotation as a TAL, with its closing NUL; onsets count from the header's
// start second, so the file's sub-second start is added.
std::string edfAnnotationTal(const edf_pending_annotation& annotation,
                             std::int64_t startOffsetTicks);

// The bytes of text one part of a spilled text holds, given the bytes its TAL takes
// without the text: each part goes whole into one slot, beside the longest time-keeping
// list. Readers know a part that a later one continues by this room.
std::size_t edfSpillRoom(std::size_t talOverhead);

// Writes the annotations still stored into free room of the records in the file, from
// the first record on; what finds no room stays stored. Without write only the block's
// record of the room is changed, to see what would find room.
void edfWritePendingAnnotations(edf_handle_block& block, bool write = true);
