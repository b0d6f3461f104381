#pragma once

#include <cstdint>
#include <string>

#include "files/edf/EdfTypes.h"

// Process-wide handle layer over EDF, EDF+, BDF and BDF+ files: up to 64 open
// files, each addressed by a handle 0..63. Every call returns 0 or a count on
// success and a negative EdfResultCode on failure. Each call holds one process-wide
// lock, so any thread may call; a handle serves one user at a time.
//
// Writing: edfh_open_write, the setters, then per record edfh_write_physical once
// per data signal in signal order, edfh_write_annotation at any time, edfh_close.
// Reading: edfh_open_read, then edfh_seek, edfh_read_physical and
// edfh_get_annotation in any order, then edfh_close.

int edfh_open_read(const char* path, edf_hdr_struct* header, int annotationMode);
int edfh_open_write(const char* path, int fileType, int dataSignals);
// A file being written gets the annotations kept for records it never got (into its last
// record, else its annotation file); their failure's code, or EDFH_ERR_GENERIC when the
// header's count of records could not be written, is returned once the file is closed all
// the same.
int edfh_close(int handle);

int edfh_read_physical(int handle, int signal, int count, double* samples);
// The same as floats, each physical value multiplied by factor first.
int edfh_read_physical_float(int handle, int signal, int count, float* samples, double factor);
std::int64_t edfh_seek(int handle, int signal, std::int64_t offset, int whence);
int edfh_get_annotation(int handle, int index, edf_annotation_struct* annotation);
// The records (counted from 0, ascending) whose annotation list is damaged, at most
// capacity of them into records; returns how many there are in all.
std::int64_t edfh_damaged_records(int handle, std::int64_t* records, std::int64_t capacity);
// Those of the damaged records that hold nothing but zero bytes, in the same form.
std::int64_t edfh_zeroed_records(int handle, std::int64_t* records, std::int64_t capacity);
// One record's samples of the next data signal. The file gets each record whole, in
// one write, once its last signal is in.
int edfh_write_physical(int handle, const double* samples);
// The same from floats, each multiplied by factor first.
int edfh_write_physical_float(int handle, const float* samples, double factor);
// Onset and duration in units of 100 microseconds from the file's first sample; duration
// -1 means none. The annotation goes into the data record its onset lies in: written at once
// into a record already in the file (a process killed after the call returned keeps it), or
// kept and written with its record; an onset past the last record at the close goes into
// the last one. One its record has no room for is carried: each record written takes from
// the front of those carried, in the order of their onsets, what its room holds, and while
// any waits, later ones for records to come queue behind it; one whose record is in the
// file goes there while that has room, whatever is carried. Whatever is not in a written record yet is also in
// the annotation file beside the file (edfh_annotation_file) at once, made for it (never
// over another file) and named in the file's header, so a process killed keeps it; at the
// close what still waits goes into the last record while it has room, the annotation file
// then holds just the rest, and when nothing is left it is removed and the header names
// none. A file of annotation signals only grows a record instead. Bytes of the text below
// 0x20 become ".". *placed (when given) tells where it went and the record its onset lies
// in. EDFH_ERR_TEXT_TOO_LONG for a text longer than EDFH_WRITE_ANNOTATION_LIMIT bytes; for
// one to be carried, EDFH_ERR_NO_ROOM when the annotation file has reached
// EDFH_ASIDE_FILE_LIMIT or too much is carried, EDFH_ERR_NAME_TAKEN when the annotation file
// would be made over another file, EDFH_ERR_OPEN when it cannot be created;
// EDFH_ERR_GENERIC when a write failed. Nothing is written then.
int edfh_write_annotation(int handle, std::int64_t onset, std::int64_t duration,
                          const char* text, edf_annotation_placement* placed = nullptr);
// What edfh_write_annotation would answer and where it would put the annotation, writing
// nothing.
int edfh_plan_annotation(int handle, std::int64_t onset, std::int64_t duration,
                         const char* text, edf_annotation_placement* placed = nullptr);
// A file being written ends with its first `samples` samples of signal 0 (and the samples
// of the others over the same time): the records after the one that holds the last of them
// go, and the rest of that record's samples read as zeros. The annotations of the records
// that go wait for the close at the last sample kept, and are in the annotation file
// before those records go. EDFH_OK (also when it holds no more than that),
// EDFH_ERR_GENERIC when a write failed.
int edfh_cut_samples(int handle, std::int64_t samples);
// Puts what was kept for records the file has not got (their onsets lie past its last
// sample) and what is still carried into its last record, else its annotation file, as the
// close does. EDFH_OK, or the first failure's code.
int edfh_place_pending_annotations(int handle);
// Before the close of a recording that ends at a stop: every annotation with an onset
// (microseconds from the first sample) past latestOnset, the last sample, is moved to it:
// those kept for records to come go after the last record's own, and those the last record
// written holds (a mark the recording kept that was placed where the next sample would have
// been, or answered written before the stop was handled) are retimed in that record, in one
// write per list; the last of those whose longer onsets no longer fit its room join the
// ones waiting, and are in the annotation file before the list is written without them. So
// no reader finds a mark past the samples, in the padding or beyond the end. EDFH_OK, or
// EDFH_ERR_GENERIC without such a file or when the record could not be rewritten, or the
// annotation file's code when it cannot take what no longer fits (the list then stays).
int edfh_bring_pending_within(int handle, std::int64_t latestOnset);
// Takes back one annotation of a file being written at onset (microseconds from the first
// sample) with that text, as edfh_write_annotation was given it: kept for its record,
// carried, of a record edfh_cut_samples cut, or in the last record written. Its copy in the
// annotation file goes at the close. EDFH_OK, or EDFH_ERR_GENERIC when there is none.
int edfh_withdraw_annotation(int handle, std::int64_t onset, const char* text);
// How many annotations of a file being written its records had no room for at the close
// (edfh_place_pending_annotations): those its annotation file holds.
std::int64_t edfh_annotations_aside(int handle);
// The name of a recording's annotation file: an EDF+ (BDF+) file of one annotation signal
// with the recording's patient, recording and start fields, holding the annotations its
// data records had no room for; "-annotations" joins the name before its suffix ("A.edf"
// gives "A-annotations.edf"). It is the recording's only when the recording's header names
// it (EDFH_ANNOTATION_FILE_MARK).
std::string edfh_annotation_file(const std::string& path);

int edfh_set_samples_per_record(int handle, int signal, int samples);
int edfh_set_physical_max(int handle, int signal, double value);
int edfh_set_physical_min(int handle, int signal, double value);
int edfh_set_digital_max(int handle, int signal, int value);
int edfh_set_digital_min(int handle, int signal, int value);
int edfh_set_label(int handle, int signal, const char* text);
int edfh_set_unit(int handle, int signal, const char* text);
int edfh_set_prefilter(int handle, int signal, const char* text);
int edfh_set_start_datetime(int handle, int year, int month, int day, int hour, int minute,
                            int second);
int edfh_set_patient_name(int handle, const char* text);
int edfh_set_patient_code(int handle, const char* text);
int edfh_set_sex(int handle, int sex);
int edfh_set_birthdate(int handle, int year, int month, int day);
int edfh_set_patient_additional(int handle, const char* text);
int edfh_set_admincode(int handle, const char* text);
int edfh_set_equipment(int handle, const char* text);
int edfh_set_recording_additional(int handle, const char* text);
int edfh_set_annotation_signals(int handle, int count);
// Whether the recording field names the file of the recording's unfiltered samples, its
// name with ".bdf" (EDFH_RAW_FILE_MARK); set before the first record.
int edfh_set_names_raw_file(int handle, int named);
// Whether the file is the unfiltered samples' file of the recording of its name with ".edf"
// (EDFH_OWN_RAW_FILE_MARK), so that it stays the recording's when a tool rewrites the
// recording's header; set before the first record.
int edfh_set_raw_file_of(int handle, int is);
// Bytes of every annotation signal in each data record (EDFH_ANNOTATION_BYTES unless set),
// EDFH_ANNOTATION_BYTES to EDFH_MAX_ANNOTATION_ROOM, rounded up to whole samples.
int edfh_set_annotation_room(int handle, int bytes);
// Ticks of 100 ns; 1 s unless set. The duration must fit its 8-character header field.
int edfh_set_datarecord_duration(int handle, std::int64_t ticks);
// The part of a second between the header's start time and the first sample, in ticks.
int edfh_set_subsecond_starttime(int handle, std::int64_t ticks);

// A sentence for a result code that a caller can show to the user, after translating
// it in the context "EdfHandleLayer".
const char* edfh_error_text(int code);
