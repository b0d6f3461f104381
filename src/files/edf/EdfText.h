#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Byte-level helpers for EDF header fields and annotation lists. Every parser
// takes a pointer and a length and never reads outside them.
namespace EdfText {

bool isPrintable(unsigned char c);
bool allPrintable(const char* field, int width);
bool allBlanks(const char* field, int width);

// Integer fields: optional sign, uninterrupted digits, then only blanks.
bool parseInteger(const char* field, int width, long long& value);
// Real fields: optional sign, digits with at most one point, optional exponent,
// then only blanks; parsed without regard to the locale.
bool parseReal(const char* field, int width, double& value);
// Data record duration of a checked real field, as ticks.
std::int64_t durationTicks(const char* field, int width, double seconds);

// Onset of a TAL: sign, digits, at most one point, not ending in a point.
bool parseOnset(const char* text, int length, std::int64_t& ticks);
// Duration of a TAL: digits with at most one point, neither first nor last.
bool parseDuration(const char* text, int length, std::int64_t& ticks);

char transliterate(unsigned char c);
// Transliterates text into ASCII; with underscores, blanks become "_".
std::string transliterated(const std::string& text, bool blanksToUnderscores);

// Physical minimum or maximum as written in a header, at most 8 characters.
std::string formatPhysical(double value);
// True when formatPhysical keeps the whole integer part of the value.
bool fitsPhysicalField(double value);

// A data record duration as written in a header: seconds, and a fraction of at most 7
// digits when there is one.
std::string formatDuration(std::int64_t ticks);
// True when formatDuration writes the duration whole into the 8-character field.
bool fitsDurationField(std::int64_t ticks);

// Seconds with an optional six-digit fraction, from microseconds.
std::string formatMicroseconds(std::int64_t microseconds);

// Length of the longest prefix of at most maxBytes that does not split a UTF-8 character.
std::size_t utf8Prefix(const char* text, std::size_t length, std::size_t maxBytes);

// Writes text left-aligned into a blank-padded field of the given width.
void putField(char* destination, int width, const std::string& text);

// Copies up to width bytes into a NUL-terminated buffer of capacity > width.
void copyText(char* destination, const char* source, int width);
// Copies up to width bytes and strips leading and trailing blanks.
std::string strippedText(const char* source, int width);

} // namespace EdfText
