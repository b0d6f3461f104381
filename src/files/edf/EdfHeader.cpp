/*
 * Turns the header of an EDF, EDF+, BDF or BDF+ file into the fields of an edf_handle_block, and a
 * block back into a header. On reading, edfCheckHeader takes the 256 fixed bytes first, since they
 * give the number of signals and with it the length of the rest; then it checks the signal fields,
 * the EDF+ subfields and the file size. On writing, edfWriteHeader derives the record layout and
 * the scaling from the block before it puts out a byte, and leaves the record count at -1.
 * edfNameAnnotationFile later rewrites the recording field in place, and edfFormatRecordCount
 * makes the text of the final count.
 */
#include "files/edf/EdfHeader.h"

#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

#include <QtGlobal>

#include "files/edf/EdfText.h"

using namespace EdfText;

namespace {

// Upper case is what the EDF+ date subfields require, and subfieldDate compares these bytes
// exactly, so "Mar" is refused. A fixed table keeps the names independent of the locale.
const char* const Months[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// For the date texts kept in the block, not for the file.
const char* const MonthsLower[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};

// Why a file is refused, told to the user together with the format error.
const char* const CutMainHeader = QT_TRANSLATE_NOOP(
    "EdfHandleLayer", "the header is cut short: the file ends after %1 of its first 256 bytes");
const char* const BadVersion =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the version field is neither EDF nor BDF");
const char* const BadStartDate = QT_TRANSLATE_NOOP("EdfHandleLayer", "the start date is not valid");
const char* const BadStartTime = QT_TRANSLATE_NOOP("EdfHandleLayer", "the start time is not valid");
const char* const BadSignalCount =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the number of signals is not valid");
const char* const BadHeaderLength =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header length does not match the number of signals");
const char* const BadReserved =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the reserved field names no known format");
const char* const BadRecordCount =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the number of data records is not valid");
const char* const BadDuration =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the data record duration is not valid");
const char* const ZeroDuration =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the data record duration is zero");
const char* const BadLabel = QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid label");
const char* const BadTransducer =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid transducer type");
const char* const BadUnit =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid physical dimension");
const char* const BadPhysicalMin =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid physical minimum");
const char* const BadPhysicalMax =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid physical maximum");
const char* const EqualPhysical =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has equal physical minimum and maximum");
const char* const BadDigitalMin =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid digital minimum");
const char* const BadDigitalMax =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid digital maximum");
const char* const BadPrefilter =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid prefiltering field");
const char* const BadSamples =
    QT_TRANSLATE_NOOP("EdfHandleLayer",
                      "signal %1 has an invalid number of samples per data record");
const char* const RecordTooLarge =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 makes the data record too large");
const char* const BadSignalReserved =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "signal %1 has an invalid reserved field");
const char* const BadPatient =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the patient field does not follow EDF+");
const char* const BadRecording =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the recording field does not follow EDF+");
const char* const NoCompleteRecord =
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the file size leaves no complete data record");
const char* const SizeUnknown = QT_TRANSLATE_NOOP("EdfHandleLayer", "the file size cannot be read");
// Where in the signal headers a file cut short ends, by field.
const char* const CutInSignalField[10] = {
    QT_TRANSLATE_NOOP("EdfHandleLayer",
                      "the header is cut short: the file ends in the label of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "transducer type of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "physical dimension of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "physical minimum of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "physical maximum of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "digital minimum of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "digital maximum of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "prefiltering field of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the number "
                                        "of samples per data record of signal %1"),
    QT_TRANSLATE_NOOP("EdfHandleLayer", "the header is cut short: the file ends in the "
                                        "reserved field of signal %1"),
};
// Bytes of each signal field, in the order the fields follow one another.
constexpr int SignalFieldWidths[10] = {16, 80, 8, 8, 8, 8, 8, 80, 8, 32};

// Both limits allow the same number of samples in a record: 10485760 bytes at 2 per EDF sample and
// 15728640 at 3 per BDF sample are 5242880 samples. They also keep every byte offset within an
// int.
constexpr std::int64_t EdfRecordLimit = 10485760;
constexpr std::int64_t BdfRecordLimit = 15728640;

// Logs and nothing more: a caller that wants the file refused has to return b.refuse itself.
// checkMainHeader uses it alone for flaws it tolerates.
void logHeaderError(const char* what)
{
    qDebug("EDF HEADER ERROR: %s", what);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Both characters must have been checked as digits before, as nothing is tested here; "07" gives
// 7.
int twoDigits(const char* p)
{
    return (p[0] - '0') * 10 + (p[1] - '0');
}

// "dd.mm.yy" or "hh.mm.ss": points at 2 and 5, digits elsewhere.
bool dottedTriple(const char* p, int& first, int& second, int& third)
{
    for (int i = 0; i < 8; ++i) {
        const bool point = i == 2 || i == 5;
        if (point ? p[i] != '.' : !isDigit(p[i]))
            return false;
    }
    // The results are set once all eight characters have passed. Ranges are left to the caller:
    // "99.99.99" is accepted here and refused by the checks in checkMainHeader.
    first = twoDigits(p);
    second = twoDigits(p + 3);
    third = twoDigits(p + 6);
    return true;
}

// An 11-character subfield date dd-MMM-yyyy with an upper-case month.
bool subfieldDate(const char* p, int& day, int& month, int& year)
{
    if (p[2] != '-' || p[6] != '-')
        return false;
    // The month's three letters at 3 to 5 are left out, as they are matched against the table
    // below. "02-MAR-2011" gives day 2, month 3 and year 20 * 100 + 11 = 2011.
    for (int i : {0, 1, 7, 8, 9, 10}) {
        if (!isDigit(p[i]))
            return false;
    }
    day = twoDigits(p);
    if (day < 1 || day > 31)
        return false;
    month = 0;
    for (int m = 0; m < 12; ++m) {
        if (std::memcmp(p + 3, Months[m], 3) == 0)
            month = m + 1;
    }
    if (month == 0)
        return false;
    year = twoDigits(p + 7) * 100 + twoDigits(p + 9);
    return true;
}

// The month must be 1 to 12, as it indexes the table. The remainder keeps the year to four digits,
// so that the text is 11 characters long and fits the buffer.
std::string lowerDateText(int day, int month, int year)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d %s %04d", day, MonthsLower[month - 1], year % 10000);
    return text;
}

bool isBlank(const char* field, int position)
{
    return field[position] == ' ';
}

// Walks the layout code, sex, birth date, name, each parted by one blank. decodePlusSubfields
// repeats the walk without tests, so whatever is loosened here must be handled there too.
bool checkPatientField(const char* field)
{
    int blank = -1;
    for (int i = 0; i < 80; ++i) {
        if (field[i] == ' ') {
            blank = i;
            break;
        }
    }
    // A field without a blank leaves -1, and one that starts with a blank has an empty code; both
    // are refused. The upper bound keeps the reads below inside the 80 bytes: with the blank at 72
    // the date stands at 75 and the name at 77.
    if (blank < 1 || blank > 72)
        return false;
    const char sex = field[blank + 1];
    if ((sex != 'M' && sex != 'F' && sex != 'X') || !isBlank(field, blank + 2))
        return false;
    const int date = blank + 3;
    if (field[date] == 'X')
        return isBlank(field, date + 1) && !isBlank(field, date + 2);
    int day = 0, month = 0, year = 0;
    // A full date needs more room than "X": with the blank at 64 it starts at 67, its closing
    // blank is at 78 and the name has the last byte, 79.
    if (blank > 64 || !subfieldDate(field + date, day, month, year))
        return false;
    return isBlank(field, date + 11) && !isBlank(field, date + 12);
}

// Needs the start date that checkMainHeader has put into the block, as a date given here must name
// the same day. The century has to agree as well, which the two-digit year of the main header gets
// from the rule applied there.
bool checkRecordingField(const char* field, const edf_handle_block& b)
{
    if (std::memcmp(field, "Startdate ", 10) != 0)
        return false;
    int scan = 0;
    if (field[10] == 'X') {
        if (!isBlank(field, 11) || isBlank(field, 12))
            return false;
        scan = 12;
    } else {
        int day = 0, month = 0, year = 0;
        if (!subfieldDate(field + 10, day, month, year))
            return false;
        if (!isBlank(field, 21) || isBlank(field, 22))
            return false;
        if (day != b.start_day || month != b.start_month || year % 100 != b.start_year % 100
            || year != b.start_year)
            return false;
        scan = 22;
    }
    // The administration code and technician subfields must be present.
    int found = 0;
    // Starts at the first character of the administration code. The first blank ends that code and
    // the second the technician, and each must be followed by a non-blank, so success also means
    // that the equipment subfield has begun. Stopping at 78 keeps the look at the next character
    // inside the field.
    for (int i = scan; i <= 78; ++i) {
        if (field[i] != ' ')
            continue;
        if (field[i + 1] == ' ')
            return false;
        if (++found == 2)
            return true;
    }
    return false;
}

// Reads the subfield at position up to the next blank: "_" becomes a blank and
// "X" gives an empty text. Moves position past the closing blank.
std::string readSubfield(const char* field, int& position)
{
    std::string value;
    while (position < 80 && field[position] != ' ') {
        value += field[position] == '_' ? ' ' : field[position];
        ++position;
    }
    if (position < 80)
        ++position;
    if (value == "X")
        value.clear();
    return value;
}

// Takes a mark that names a file beside the recording off the end of the recording field's
// free text; whether it was there.
bool takeFileMark(std::string& text, const std::string& mark)
{
    // The recording field is padded with blanks to 80 bytes, so the mark is looked for before the
    // last non-blank character and not at the end of the string.
    const std::size_t last = text.find_last_not_of(' ');
    if (last == std::string::npos)
        return false;
    const std::size_t end = last + 1;
    if (end < mark.size() || text.compare(end - mark.size(), mark.size(), mark) != 0)
        return false;
    const std::size_t at = end - mark.size();
    // A word of the text that merely ends so is no mark.
    if (at > 0 && text[at - 1] != ' ')
        return false;
    // Cuts from the blank before the mark, so the padding goes with it and the text ends as it did
    // before the mark was added. A second mark then stands at the end and can be taken by the next
    // call.
    text.erase(at > 0 ? at - 1 : 0);
    return true;
}

// To be called only after checkPatientField and checkRecordingField have accepted the fields: the
// positions are advanced by fixed widths and the results of subfieldDate are not looked at.
void decodePlusSubfields(edf_handle_block& b)
{
    const char* patient = b.patient;
    int position = 0;
    b.patient_code = readSubfield(patient, position);
    const char sex = patient[position];
    // The block holds words here, whereas patientField compares with the letters "M" and "F" when
    // it writes.
    b.sex = sex == 'M' ? "Male" : sex == 'F' ? "Female" : "";
    position += 2;
    if (patient[position] == 'X') {
        b.birthdate.clear();
        b.birth_day = b.birth_month = b.birth_year = 0;
        position += 2;
    } else {
        subfieldDate(patient + position, b.birth_day, b.birth_month, b.birth_year);
        b.birthdate = lowerDateText(b.birth_day, b.birth_month, b.birth_year);
        // Eleven characters of date and the blank after them; the "X" above takes one and its
        // blank.
        position += 12;
    }
    b.patient_name = readSubfield(patient, position);
    b.patient_additional.assign(patient + position, patient + 80);

    const char* recording = b.recording;
    // Past the ten characters of "Startdate ".
    position = 10;
    if (recording[position] == 'X') {
        b.startdate_text.clear();
        position += 2;
    } else {
        int day = 0, month = 0, year = 0;
        subfieldDate(recording + position, day, month, year);
        b.startdate_text = lowerDateText(day, month, year);
        position += 12;
    }
    b.admin_code = readSubfield(recording, position);
    b.technician = readSubfield(recording, position);
    b.equipment = readSubfield(recording, position);
    b.recording_additional.assign(recording + position, recording + 80);
    // The order mirrors recordingField, which puts the annotation file's mark last: each call
    // looks at the end of the text alone, so this mark has to come off before one standing in
    // front of it can be found.
    b.names_aside = takeFileMark(b.recording_additional, EDFH_ANNOTATION_FILE_MARK);
    b.names_raw = takeFileMark(b.recording_additional, EDFH_RAW_FILE_MARK);
    b.is_aside_of = takeFileMark(b.recording_additional, EDFH_OWN_ANNOTATION_FILE_MARK);
    b.is_raw_of = !b.is_aside_of && takeFileMark(b.recording_additional, EDFH_OWN_RAW_FILE_MARK);
}

// Bit value and offset from the range as it stands in the header.
void computeScaling(edf_handle_signal& s)
{
    // Chosen so that bit_value * (digital + offset) gives phys_max at dig_max and phys_min at
    // dig_min. For -3200 to 3200 over -32768 to 32767, bit_value is 6400 / 65535, about 0.0977,
    // and offset is 32767.5 - 32767 = 0.5. Neither range may be empty, which checkSignals has
    // ensured.
    s.bit_value = (s.phys_max - s.phys_min) / (s.dig_max - s.dig_min);
    s.offset = s.phys_max / s.bit_value - s.dig_max;
}

// Expects the whole header, with ns, the format flags and the duration already set by
// checkMainHeader. The file keeps one field for all signals before the next field starts, so a
// field begins at 256 + ns * (the widths of the fields before it): the unit at ns * 96, as label
// and transducer take 16 + 80 bytes.
bool checkSignals(edf_handle_block& b, const char* h)
{
    const int ns = b.ns;
    // Taken before the flags can be cleared below, so that it tells what the file claims to be.
    const bool plus = b.edfplus || b.bdfplus;
    b.signal_blocks.assign(static_cast<std::size_t>(ns), edf_handle_signal());
    b.annotation_signals.clear();
    b.data_map.clear();

    for (int i = 0; i < ns; ++i) {
        const char* label = h + 256 + i * 16;
        if (!allPrintable(label, 16))
            return b.refuse(BadLabel, i + 1);
        edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        std::memcpy(s.label, label, 16);
        const bool edfLabel = std::memcmp(label, "EDF Annotations ", 16) == 0;
        const bool bdfLabel = std::memcmp(label, "BDF Annotations ", 16) == 0;
        // The label has to match the format: a BDF label in an EDF+ file is a data signal like any
        // other.
        if ((b.edfplus && edfLabel) || (b.bdfplus && bdfLabel)) {
            s.annotation = 1;
            b.annotation_signals.push_back(i);
        } else {
            // The signal is read as samples, so its label in the block becomes "EDF_Annotations "
            // and can't be taken for that of an annotation signal.
            if (edfLabel || bdfLabel)
                s.label[3] = '_';
            // Data signals are numbered without the annotation signals between them; the map leads
            // from that number to the place in the file. With the annotation signal second of
            // three, it holds 0 and 2.
            b.data_map.push_back(i);
        }
    }
    b.na = static_cast<int>(b.annotation_signals.size());
    b.data_signals = ns - b.na;
    if (plus && b.na == 0) {
        // Some converters mark their output EDF+ but write no annotation signal: the
        // samples are those of a plain file.
        b.edfplus = 0;
        b.bdfplus = 0;
        b.plus_without_annotations = 1;
    }
    // A file with nothing but annotation signals has no sampling rate, so a zero duration is
    // accepted for it. This can be judged only now that the signals are sorted.
    if (b.record_duration < 0.0000001 && !(plus && b.data_signals == 0))
        return b.refuse(ZeroDuration);

    for (int i = 0; i < ns; ++i) {
        edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        const bool annotation = s.annotation != 0;
        const int number = i + 1;

        const char* transducer = h + 256 + ns * 16 + i * 80;
        if (!allPrintable(transducer, 80) || (annotation && !allBlanks(transducer, 80)))
            return b.refuse(BadTransducer, number);
        std::memcpy(s.transducer, transducer, 80);

        const char* unit = h + 256 + ns * 96 + i * 8;
        if (!allPrintable(unit, 8))
            return b.refuse(BadUnit, number);
        std::memcpy(s.unit, unit, 8);

        const char* physMin = h + 256 + ns * 104 + i * 8;
        const char* physMax = h + 256 + ns * 112 + i * 8;
        if (!allPrintable(physMin, 8) || !parseReal(physMin, 8, s.phys_min))
            return b.refuse(BadPhysicalMin, number);
        if (!allPrintable(physMax, 8) || !parseReal(physMax, 8, s.phys_max))
            return b.refuse(BadPhysicalMax, number);
        // Equality alone is refused, as it would make bit_value zero and the offset a division by
        // it. A minimum above the maximum is accepted and gives a negative bit_value.
        if (s.phys_max == s.phys_min)
            return b.refuse(EqualPhysical, number);

        long long value = 0;
        const char* digMin = h + 256 + ns * 120 + i * 8;
        // An annotation signal has to span the full digital range of the format, since its samples
        // are bytes of text; for other signals the limits are just bounds.
        if (!allPrintable(digMin, 8) || !parseInteger(digMin, 8, value)
            || (annotation && value != b.digitalLimitMin())
            || value < b.digitalLimitMin() || value > b.digitalLimitMax())
            return b.refuse(BadDigitalMin, number);
        s.dig_min = static_cast<int>(value);

        const char* digMax = h + 256 + ns * 128 + i * 8;
        if (!allPrintable(digMax, 8) || !parseInteger(digMax, 8, value)
            || (annotation && value != b.digitalLimitMax())
            || value < b.digitalLimitMin() || value > b.digitalLimitMax() || value <= s.dig_min)
            return b.refuse(BadDigitalMax, number);
        s.dig_max = static_cast<int>(value);

        const char* prefilter = h + 256 + ns * 136 + i * 80;
        if (!allPrintable(prefilter, 80) || (annotation && !allBlanks(prefilter, 80)))
            return b.refuse(BadPrefilter, number);
        std::memcpy(s.prefilter, prefilter, 80);
    }

    // Adds up where each signal starts in a record, in file order and with annotation signals
    // included. Two EDF signals of 256 samples get the offsets 0 and 512 and a record of 1024
    // bytes. The sum is 64 bits wide and is tested after each signal, so an offset cast to int is
    // never above the limit.
    std::int64_t recordSize = 0;
    const std::int64_t limit = b.bdf ? BdfRecordLimit : EdfRecordLimit;
    for (int i = 0; i < ns; ++i) {
        edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        const char* samples = h + 256 + ns * 216 + i * 8;
        long long value = 0;
        if (!allPrintable(samples, 8) || !parseInteger(samples, 8, value) || value < 1)
            return b.refuse(BadSamples, i + 1);
        s.samples_per_record = static_cast<int>(value);
        s.byte_offset = static_cast<int>(recordSize);
        recordSize += value * b.bytesPerSample();
        if (recordSize > limit)
            return b.refuse(RecordTooLarge, i + 1);
    }
    b.record_size = recordSize;

    // Taken after the flags may have been cleared above, so a BDF+ file without annotation signals
    // counts as plain here and may have text in these fields.
    const bool plainBdf = b.bdf && !b.bdfplus;
    for (int i = 0; i < ns; ++i) {
        const char* reserved = h + 256 + ns * 224 + i * 32;
        if (plainBdf ? !allPrintable(reserved, 32) : !allBlanks(reserved, 32))
            return b.refuse(BadSignalReserved, i + 1);
        std::memcpy(b.signal_blocks[static_cast<std::size_t>(i)].reserved, reserved, 32);
    }
    return true;
}

// Strict where later reading depends on a field, lenient where it is just shown: an odd EDF
// version or unprintable characters in the patient or recording field are logged and the file goes
// on, while dates, counts and lengths refuse it.
bool checkMainHeader(edf_handle_block& b, const char* h)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(h);
    // The first byte alone decides between the formats: after 0xFF the BDF signature must follow,
    // and anything else is taken as EDF.
    if (bytes[0] == 0xFF) {
        if (!allPrintable(h + 1, 7) || std::memcmp(h + 1, "BIOSEMI", 7) != 0)
            return b.refuse(BadVersion);
        b.bdf = 1;
        std::memcpy(b.version, ".BIOSEMI", 8);
    } else {
        b.edf = 1;
        for (int i = 0; i < 8; ++i) {
            if (!isPrintable(bytes[i]))
                logHeaderError("FILE 2");
        }
        if (std::memcmp(h, "0       ", 8) != 0)
            logHeaderError("FILE 3");
        // Unprintable bytes become points, so the version kept in the block can be shown.
        for (int i = 0; i < 8; ++i)
            b.version[i] = isPrintable(bytes[i]) ? h[i] : '.';
    }

    for (int i = 0; i < 80; ++i) {
        if (!isPrintable(bytes[8 + i]))
            logHeaderError("PATIENT NAME");
    }
    std::memcpy(b.patient, h + 8, 80);
    for (int i = 0; i < 80; ++i) {
        if (!isPrintable(bytes[88 + i]))
            logHeaderError("RECORDING");
    }
    std::memcpy(b.recording, h + 88, 80);

    for (int i = 0; i < 8; ++i) {
        if (!isPrintable(bytes[168 + i]))
            logHeaderError("STARTDATE");
    }
    int yy = 0;
    if (!dottedTriple(h + 168, b.start_day, b.start_month, yy) || b.start_day < 1
        || b.start_day > 31 || b.start_month < 1 || b.start_month > 12)
        return b.refuse(BadStartDate);
    // The two-digit year follows the EDF rule with 1985 as the first year: 84 gives 2084 and 85
    // gives 1985.
    b.start_year = yy < 85 ? 2000 + yy : 1900 + yy;

    if (!allPrintable(h + 176, 8)
        || !dottedTriple(h + 176, b.start_hour, b.start_minute, b.start_second)
        || b.start_hour > 23 || b.start_minute > 59 || b.start_second > 59)
        return b.refuse(BadStartTime);
    b.start_time_ticks =
        (b.start_hour * 3600LL + b.start_minute * 60LL + b.start_second) * EDFH_TICKS_PER_SECOND;

    // Read ahead of its place in the header, because the length field just before can be checked
    // only against the number of signals: 4 signals need (4 + 1) * 256 = 1280 bytes.
    long long value = 0;
    if (!allPrintable(h + 252, 4) || !parseInteger(h + 252, 4, value) || value < 1
        || value > EDFH_MAX_SIGNALS)
        return b.refuse(BadSignalCount);
    b.ns = static_cast<int>(value);

    if (!allPrintable(h + 184, 8) || !parseInteger(h + 184, 8, value)
        || value != (b.ns + 1) * 256LL)
        return b.refuse(BadHeaderLength);
    b.header_bytes = static_cast<int>(value);

    const char* reserved = h + 192;
    if (!allPrintable(reserved, 44))
        return b.refuse(BadReserved);
    std::memcpy(b.reserved, reserved, 44);
    const bool restBlank = allBlanks(reserved + 5, 39);
    // In EDF the field must be blank or name EDF+. BDF has no such rule here: other printable text
    // leaves the file a plain BDF one.
    if (b.edf) {
        if (std::memcmp(reserved, "EDF+C", 5) == 0 && restBlank) {
            b.edfplus = 1;
        } else if (std::memcmp(reserved, "EDF+D", 5) == 0 && restBlank) {
            b.edfplus = 1;
            b.discontinuous = 1;
        } else if (!allBlanks(reserved, 44)) {
            return b.refuse(BadReserved);
        }
    } else {
        if (std::memcmp(reserved, "BDF+C", 5) == 0 && restBlank) {
            b.bdfplus = 1;
        } else if (std::memcmp(reserved, "BDF+D", 5) == 0 && restBlank) {
            b.bdfplus = 1;
            b.discontinuous = 1;
        }
    }

    // Zero is refused like other counts below 1; -1 is the one exception.
    if (!allPrintable(h + 236, 8) || !parseInteger(h + 236, 8, value)
        || (value < 1 && value != -1))
        return b.refuse(BadRecordCount);
    b.records_declared = value;
    if (value == -1) {
        // Left by a writer that stopped before closing: the file size tells the records.
        b.unfinished = 1;
        // A placeholder until edfCheckHeader has the file size and sets the number.
        b.records = 0;
    } else {
        b.records = value;
    }

    // Zero passes here, as a file of annotation signals alone may have it; checkSignals refuses it
    // for the others. The small negative margin takes in rounding around zero.
    double duration = 0;
    if (!allPrintable(h + 244, 8) || !parseReal(h + 244, 8, duration) || duration < -0.000001)
        return b.refuse(BadDuration);
    b.record_duration = duration;
    b.record_duration_ticks = durationTicks(h + 244, 8, duration);
    return true;
}

} // namespace

// Fills the block from its open stream and returns EDFH_OK or a negative code. The steps build on
// one another: the main header gives the length to read, the signals give the record size, and
// that size gives the number of records. Scaling and subfields are worked out last, from fields
// that have passed their checks. On success the stream stands at the end of the file, so a reader
// has to seek first.
int edfCheckHeader(edf_handle_block& b)
{
    std::FILE* f = b.stream;
    std::vector<char> header;
    try {
        header.assign(256, '\0');
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    std::rewind(f);
    const std::size_t got = std::fread(header.data(), 1, 256, f);
    if (got < 256) {
        logHeaderError("FILE 1");
        // Its zeros would be judged as fields and give a misleading reason.
        b.refuse(CutMainHeader, static_cast<std::int64_t>(got));
        return EDFH_ERR_FORMAT;
    }
    if (!checkMainHeader(b, header.data()))
        return EDFH_ERR_FORMAT;

    try {
        header.resize(static_cast<std::size_t>(b.header_bytes), '\0');
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    if (std::fseek(f, 256, SEEK_SET) != 0)
        return EDFH_ERR_READ;
    const std::size_t signalBytes = header.size() - 256;
    const std::size_t read = std::fread(header.data() + 256, 1, signalBytes, f);
    // A short read with no stream error means that the file itself ends here, which is a format
    // fault and can be told in detail; a stream error is reported as a failed read.
    if (read < signalBytes) {
        if (std::ferror(f))
            return EDFH_ERR_READ;
        // The field and signal the file ends in: the fields of all signals follow one
        // another, field by field.
        std::size_t at = read;
        int field = 0;
        // Takes off whole fields as long as the bytes reach past them. With 4 signals and 100
        // bytes read, the labels take 64, and the 36 left end in the transducer type of signal 36
        // / 80 + 1 = 1. As fewer bytes were read than all fields need, stopping at field 9 keeps
        // the index in the table.
        while (field < 9 && at >= std::size_t(SignalFieldWidths[field]) * std::size_t(b.ns)) {
            at -= std::size_t(SignalFieldWidths[field]) * std::size_t(b.ns);
            ++field;
        }
        b.refuse(CutInSignalField[field],
                 static_cast<std::int64_t>(at / std::size_t(SignalFieldWidths[field])) + 1);
        return EDFH_ERR_FORMAT;
    }

    if (!checkSignals(b, header.data()))
        return EDFH_ERR_FORMAT;

    auto refused = [&b](const char* why) {
        b.refuse(why);
        return EDFH_ERR_FORMAT;
    };
    if (b.edfplus || b.bdfplus) {
        if (!checkPatientField(b.patient))
            return refused(BadPatient);
        if (!checkRecordingField(b.recording, b))
            return refused(BadRecording);
    }

    if (fseeko(f, 0, SEEK_END) != 0)
        return refused(SizeUnknown);
    const std::int64_t size = ftello(f);
    // Complete records only: a writer that stopped, or a copy cut short, leaves part of
    // one at the end. Bytes past the declared records are not read.
    const std::int64_t complete =
        size > b.header_bytes ? (size - b.header_bytes) / b.record_size : 0;
    // With a header of 1280 bytes, records of 1000 and a size of 5780, 4 records are complete. If
    // 5 are declared, or -1, the count becomes 4; if 3 are declared it stays 3 and extra_bytes is
    // 1500. record_size can't be zero here, since each signal has at least one sample.
    if (b.unfinished || complete < b.records)
        b.records = complete;
    else
        b.extra_bytes = size - b.header_bytes - b.records * b.record_size;
    if (b.records < 1)
        return refused(NoCompleteRecord);

    for (edf_handle_signal& s : b.signal_blocks)
        computeScaling(s);
    // Left out for plain files, whose patient and recording fields are free text and have not been
    // checked for subfields.
    if (b.edfplus || b.bdfplus)
        decodePlusSubfields(b);
    return EDFH_OK;
}

namespace {

// The month must be 1 to 12. The spelling is the one subfieldDate accepts, so what is written here
// can be read back.
std::string upperDateText(int day, int month, int year)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%s-%04d", day, Months[month - 1], year);
    return text;
}

// Counts bytes. The budget must not be negative: the cast would turn it into a huge length and the
// whole text would be taken.
std::string prefixOf(const std::string& text, int budget)
{
    return text.substr(0, static_cast<std::size_t>(budget));
}

// What is left once the text has been written by prefixOf. It is given the uncut text: of a budget
// of 72, one of 10 leaves 62 and one of 90 leaves 0, as its cut form used everything.
int fallBy(int budget, const std::string& text)
{
    const int length = static_cast<int>(text.size());
    return length > budget ? 0 : budget - length;
}

// The last named subfield ("X" when unset or out of budget), a blank, and the
// free text, all within what is left of the budget.
void appendLastSubfields(std::string& field, const std::string& subfield,
                         const std::string& additional, int budget)
{
    if (!subfield.empty() && budget > 0) {
        field += transliterated(prefixOf(subfield, budget), true);
        budget = fallBy(budget, subfield);
    } else {
        // An "X" is not charged to the budget, because readers require the subfield even when
        // nothing is left; the callers' budgets leave room for it.
        field += 'X';
    }
    if (budget > 0) {
        field += ' ';
        --budget;
    }
    if (!additional.empty() && budget > 0)
        field += transliterated(prefixOf(additional, budget), false);
}

std::string patientField(const edf_handle_block& b)
{
    // A year of 0 stands for no birth date, as decodePlusSubfields leaves it too.
    const bool hasBirthdate = b.birth_year != 0;
    // The budget covers the code, the name, the blank after it and the free text. The rest,
    // blanks, sex and date, takes 15 bytes with a birth date and 5 without; 15 + 62 and 5 + 72 are
    // both 77 of the 80 bytes, which leaves space for an "X" in place of the code or the name.
    int budget = hasBirthdate ? 62 : 72;
    std::string field;
    if (!b.patient_code.empty()) {
        field += transliterated(prefixOf(b.patient_code, budget), true) + ' ';
        budget = fallBy(budget, b.patient_code);
    } else {
        field += "X ";
    }
    field += b.sex == "M" ? "M " : b.sex == "F" ? "F " : "X ";
    field += hasBirthdate ? upperDateText(b.birth_day, b.birth_month, b.birth_year) : "X";
    field += ' ';
    appendLastSubfields(field, b.patient_name, b.patient_additional, budget);
    return field;
}

// Also called by edfNameAnnotationFile once the header is in the file, so it must depend on
// nothing but the block: a field of the block changed in between would change in the file as well.
std::string recordingField(const edf_handle_block& b)
{
    std::string field = "Startdate " + upperDateText(b.start_day, b.start_month, b.start_year)
                        + ' ';
    int budget = 0;
    // The marks after the subfields fit the 80 bytes: the one of the unfiltered samples'
    // file, or the one that says whose file this is, before that of the annotation file.
    const std::string raw = std::string(" ")
                            + (b.names_raw       ? EDFH_RAW_FILE_MARK
                               : b.is_aside_of ? EDFH_OWN_ANNOTATION_FILE_MARK
                               : b.is_raw_of   ? EDFH_OWN_RAW_FILE_MARK
                                               : "");
    // A lone blank means that no mark was chosen. Otherwise its length, blank included, is taken
    // from the budget of the texts before it, so the texts are shortened and the mark stays whole.
    const int reserved = raw.size() > 1 ? static_cast<int>(raw.size()) : 0;
    if (!b.admin_code.empty()) {
        // 40 characters at most, so that the technician and equipment subfields that
        // readers require still follow, each after a blank.
        const std::string code = prefixOf(b.admin_code, 40 - reserved);
        field += transliterated(code, true) + ' ';
        // The 41 counts the blank after the technician too. Without a mark, a code of 50
        // characters is cut to 40 and leaves 1, which that blank uses up; the equipment then
        // becomes "X" and the free text is dropped.
        budget = 41 - reserved - static_cast<int>(code.size());
    } else {
        field += "X ";
        budget = 41 - reserved;
    }
    // The technician subfield is written as unknown whatever the block holds, since a reader needs
    // it between the code and the equipment.
    field += 'X';
    if (budget > 0) {
        field += ' ';
        --budget;
    }
    appendLastSubfields(field, b.equipment, b.recording_additional, budget);
    // The subfields take at most 66 of the 80 bytes, less the first mark, so the marks
    // always fit after them.
    if (reserved > 0)
        field += raw;
    if (b.names_aside)
        field += std::string(" ") + EDFH_ANNOTATION_FILE_MARK;
    return field;
}

// The value after a round trip through the 8-character field, where digits may be lost. Scaling
// with the uncut value would make samples differ from what a reader computes from the header.
double writtenPhysical(double value)
{
    const std::string text = formatPhysical(value);
    parseReal(text.c_str(), static_cast<int>(text.size()), value);
    return value;
}

std::string decimal(long long value)
{
    return std::to_string(value);
}

} // namespace

// Sets local time in whole seconds and leaves start_set as it is, so another edfWriteHeader call
// would take the clock again.
void edfTakeStartFromClock(edf_handle_block& b)
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    b.start_year = local.tm_year + 1900;
    b.start_month = local.tm_mon + 1;
    b.start_day = local.tm_mday;
    b.start_hour = local.tm_hour;
    b.start_minute = local.tm_min;
    // A leap second is reported as 60, which checkMainHeader would refuse; it becomes 0.
    b.start_second = local.tm_sec % 60;
}

// Checks first, then computes, then writes, so a refused setting leaves the file as it was. The
// checks run one after another over all data signals, which ranks the codes: a missing sample
// count in the last signal is reported before equal digital limits in the first.
int edfWriteHeader(edf_handle_block& b)
{
    const int dataSignals = b.data_signals;
    for (int i = 0; i < dataSignals; ++i) {
        if (b.signal_blocks[static_cast<std::size_t>(i)].samples_per_record < 1)
            return EDFH_ERR_SAMPLES_PER_RECORD;
    }
    for (int i = 0; i < dataSignals; ++i) {
        const edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        if (s.dig_max == s.dig_min)
            return EDFH_ERR_DIGITAL_EQUAL;
    }
    for (int i = 0; i < dataSignals; ++i) {
        const edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        if (s.dig_max < s.dig_min)
            return EDFH_ERR_DIGITAL_INVERTED;
    }
    // Ranges as a reader will see them in the 8-character fields.
    std::vector<double> physMin(static_cast<std::size_t>(dataSignals));
    std::vector<double> physMax(static_cast<std::size_t>(dataSignals));
    for (int i = 0; i < dataSignals; ++i) {
        const edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        physMin[static_cast<std::size_t>(i)] = writtenPhysical(s.phys_min);
        physMax[static_cast<std::size_t>(i)] = writtenPhysical(s.phys_max);
        // Compares the limits as written: two that differ in the block but give the same text
        // would leave a reader with an empty range.
        if (physMax[static_cast<std::size_t>(i)] == physMin[static_cast<std::size_t>(i)])
            return EDFH_ERR_PHYSICAL_EQUAL;
    }
    const std::int64_t annotationBytes =
        static_cast<std::int64_t>(b.na) * b.annotation_signal_bytes;
    std::int64_t dataBytes = 0;
    for (int i = 0; i < dataSignals; ++i) {
        edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        s.byte_offset = static_cast<int>(dataBytes);
        dataBytes += static_cast<std::int64_t>(s.samples_per_record) * b.bytesPerSample();
        // The annotation signals are counted in from the start, as they follow the data signals in
        // every record. Testing inside the loop also keeps the next signal's byte_offset within an
        // int.
        if (dataBytes + annotationBytes > (b.bdf ? BdfRecordLimit : EdfRecordLimit))
            return EDFH_ERR_RECORD_TOO_LARGE;
    }
    b.record_size = dataBytes + annotationBytes;
    b.annotation_bytes = static_cast<int>(annotationBytes);

    // Scaling follows the range as a reader will see it in the header.
    for (int i = 0; i < dataSignals; ++i) {
        edf_handle_signal& s = b.signal_blocks[static_cast<std::size_t>(i)];
        const double max = physMax[static_cast<std::size_t>(i)];
        // The digital range is above zero after the checks at the top. A physical range that runs
        // downwards gives a negative step, as in computeScaling.
        s.bit_value = (max - physMin[static_cast<std::size_t>(i)]) / (s.dig_max - s.dig_min);
        s.offset = max / s.bit_value - s.dig_max;
    }

    if (!b.start_set)
        edfTakeStartFromClock(b);

    const int ns = dataSignals + b.na;
    b.ns = ns;
    b.header_bytes = (ns + 1) * 256;
    std::vector<char> header;
    try {
        // Blanks are the padding of every header field, so whatever is not set below, such as the
        // transducer and the reserved fields, is already valid.
        header.assign(static_cast<std::size_t>(b.header_bytes), ' ');
    } catch (const std::bad_alloc&) {
        return EDFH_ERR_GENERIC;
    }
    char* h = header.data();
    if (b.bdf) {
        h[0] = static_cast<char>(0xFF);
        std::memcpy(h + 1, "BIOSEMI", 7);
    } else {
        putField(h, 8, "0");
    }
    putField(h + 8, 80, patientField(b));
    putField(h + 88, 80, recordingField(b));
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", b.start_day, b.start_month,
                  b.start_year % 100);
    putField(h + 168, 8, text);
    std::snprintf(text, sizeof text, "%02d.%02d.%02d", b.start_hour, b.start_minute,
                  b.start_second);
    putField(h + 176, 8, text);
    putField(h + 184, 8, decimal(b.header_bytes));
    // The plus variant is written for each file, which is why the subfields of patient and
    // recording have to be complete even when nothing was set.
    putField(h + 192, 44, b.bdf ? "BDF+C" : "EDF+C");
    // Stands until the real count replaces it. If the writer stops before that, edfCheckHeader
    // takes the count from the file size.
    putField(h + 236, 8, "-1");
    putField(h + 244, 8, formatDuration(b.record_duration_ticks));
    putField(h + 252, 4, decimal(ns));

    const std::string annotationLabel = b.bdf ? "BDF Annotations " : "EDF Annotations ";
    const int annotationSamples = b.annotation_signal_bytes / b.bytesPerSample();
    for (int i = 0; i < ns; ++i) {
        // Annotation signals come after the data signals and have no use for a block here, so s is
        // null for them and each field below chooses by this flag before it touches s.
        const bool annotation = i >= dataSignals;
        const edf_handle_signal* s = annotation ? nullptr : &b.signal_blocks[static_cast<std::size_t>(i)];
        putField(h + 256 + i * 16, 16,
                 annotation ? annotationLabel : transliterated(s->label, false));
        // Transducer stays blank.
        putField(h + 256 + ns * 96 + i * 8, 8, annotation ? "" : transliterated(s->unit, false));
        // Any two unlike values would do for the physical range of annotations, as no one scales
        // them, but equal ones are refused on reading.
        putField(h + 256 + ns * 104 + i * 8, 8, annotation ? "-1" : formatPhysical(s->phys_min));
        putField(h + 256 + ns * 112 + i * 8, 8, annotation ? "1" : formatPhysical(s->phys_max));
        putField(h + 256 + ns * 120 + i * 8, 8,
                 decimal(annotation ? b.digitalLimitMin() : s->dig_min));
        putField(h + 256 + ns * 128 + i * 8, 8,
                 decimal(annotation ? b.digitalLimitMax() : s->dig_max));
        putField(h + 256 + ns * 136 + i * 80, 80,
                 annotation ? "" : transliterated(s->prefilter, false));
        putField(h + 256 + ns * 216 + i * 8, 8,
                 decimal(annotation ? annotationSamples : s->samples_per_record));
    }

    std::rewind(b.stream);
    if (std::fwrite(h, 1, header.size(), b.stream) != header.size())
        return EDFH_ERR_GENERIC;
    // From here on the recording field is in the stream, so edfNameAnnotationFile has to change it
    // in the file and not just in the block.
    b.header_written = true;
    return EDFH_OK;
}

// Before the header is written the flag is enough, as edfWriteHeader will use it. Afterwards the
// 80 bytes of the recording field at offset 88 are replaced. The flag keeps its new value even
// when that write fails.
int edfNameAnnotationFile(edf_handle_block& b, bool named)
{
    b.names_aside = named;
    if (!b.header_written)
        return EDFH_OK;
    char field[80];
    putField(field, 80, recordingField(b));
    // The flush must come first: header bytes still in the stream's buffer would otherwise reach
    // the file later and undo the change. pwrite leaves the file position alone, so records go on
    // being written where they were.
    if (std::fflush(b.stream) != 0
        || pwrite(fileno(b.stream), field, sizeof field, 88) != static_cast<ssize_t>(sizeof field))
        return EDFH_ERR_GENERIC;
    return EDFH_OK;
}

// Gives the 8 bytes that take the place of the "-1" at offset 236 of the header; writing them is
// up to the caller. The field has room for 99999999 records at most.
void edfFormatRecordCount(char* field, std::int64_t records)
{
    putField(field, 8, decimal(records));
}
