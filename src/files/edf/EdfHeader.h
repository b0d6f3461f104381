#pragma once

#include "files/edf/EdfHandleBlock.h"

// Header check of a file opened for reading: fills the block and returns 0, or
// EDFH_ERR_GENERIC, EDFH_ERR_FORMAT or EDFH_ERR_READ. Logs the tolerated faults.
int edfCheckHeader(edf_handle_block& block);

// Writes the header of a file opened for writing at the start of its stream, after
// checking the signals; also computes every signal's bit value and offset.
int edfWriteHeader(edf_handle_block& block);

// Whether the file being written has an annotation file: its recording field says so from
// now on (rewritten at once when the header is in the file). EDFH_OK or EDFH_ERR_GENERIC.
int edfNameAnnotationFile(edf_handle_block& block, bool named);

// Takes the local date and time of now as the header's start.
void edfTakeStartFromClock(edf_handle_block& block);

// The main-header text of the number of data records, 8 blank-padded bytes.
void edfFormatRecordCount(char* field, std::int64_t records);
