#pragma once

#include <string>

#include "files/edf/EdfHandleBlock.h"

// Reads the time-stamped annotation lists of every record of a checked EDF+ or
// BDF+ file into the block; returns 0, EDFH_ERR_FORMAT or EDFH_ERR_GENERIC (memory).
int edfReadAnnotations(edf_handle_block& block, int mode);

// Parses one annotation signal's bytes of one record. Exposed for the fuzz target.
struct EdfTalState
{
    std::int64_t startOffset = 0;
    std::int64_t previousTimekeeping = 0;
    std::int64_t recordDurationTicks = EDFH_TICKS_PER_SECOND;
    bool stopAtRecordingEnds = false;
};
bool edfParseAnnotationSignal(const unsigned char* bytes, int size, bool firstSignal,
                              std::int64_t record, EdfTalState& state,
                              edf_handle_block* target);

// The annotation bytes written with record r while recording: its time-keeping TAL
// and zero fill to na x 120 bytes.
void edfComposeRecordAnnotations(std::int64_t record, int annotationSignals,
                                 std::vector<unsigned char>& bytes);

// One stored annotation as a TAL, with its closing NUL.
std::string edfAnnotationTal(const edf_pending_annotation& annotation);

// Writes the stored annotations into the records of a closed-for-writing file.
// Returns how many could not be placed.
std::size_t edfWritePendingAnnotations(edf_handle_block& block);
