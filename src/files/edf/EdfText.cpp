/*
 * Turns header fields and annotation list texts of EDF and BDF files into numbers and numbers back
 * into such texts. Plain decimal times go through secondsToTicks, which counts in integer ticks of
 * 100 ns, so no digit is rounded through a double. The parsers that return bool set their output
 * only on success, so a caller's value survives a refused field. The functions share no changing
 * state and can be called in any order.
 */
#include "files/edf/EdfText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace EdfText {

namespace {

// ASCII stand-ins for 0x7F..0xFF (ISO 8859-1 with 0x80..0x9F as in Windows-1252).
const char HighTable[] =
    ".E.,F\".++^.S<E.Z."
    ".`'\"\".--~.s>e.zY"
    ".i....|....<...-"
    "....'u.....>...?"
    "AAAAAAECEEEEIIII"
    "DNOOOOOxOUUUUYts"
    "aaaaaaeceeeeiiii"
    "dnooooo:0uuuuyty";
// The - 1 leaves out the literal's closing NUL, which makes 129 entries; transliterate relies on
// this for its index.
static_assert(sizeof(HighTable) - 1 == 0x100 - 0x7F, "one entry per byte 0x7F..0xFF");

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Largest count of whole seconds whose tick count still fits into 63 bits.
constexpr std::int64_t MaxSeconds = std::numeric_limits<std::int64_t>::max() / 10000000 - 1;

// Digits with at most one point, as seconds; fills ticks with up to 7 fraction digits.
bool secondsToTicks(const char* text, int length, std::int64_t& ticks)
{
    // Works for "12", "1.5", ".5" and "5."; the stricter rules on where a point may stand belong
    // to parseOnset and parseDuration.
    std::int64_t seconds = 0;
    std::int64_t fraction = 0;
    int fractionDigits = 0;
    bool point = false;
    int digits = 0;
    for (int i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            if (point)
                return false;
            point = true;
            continue;
        }
        if (!isDigit(c))
            return false;
        ++digits;
        if (!point) {
            seconds = seconds * 10 + (c - '0');
            // Checked after every digit, so seconds is at most about 9.2e11 before the next
            // multiplication by ten, which therefore cannot overflow.
            if (seconds > MaxSeconds)
                return false;
        } else if (fractionDigits < 7) {
            // Digits after the seventh are still checked but dropped, so the value is cut, not
            // rounded.
            fraction = fraction * 10 + (c - '0');
            ++fractionDigits;
        }
    }
    // An empty text or a lone point ends up here.
    if (digits == 0)
        return false;
    // Scales the fraction to ticks: "1.5" leaves fraction 5 with one digit, six more zeros make it
    // 5000000, and the result is 15000000.
    for (; fractionDigits < 7; ++fractionDigits)
        fraction *= 10;
    ticks = seconds * 10000000 + fraction;
    return true;
}

} // namespace

bool isPrintable(unsigned char c)
{
    return c >= 0x20 && c <= 0x7E;
}

bool allPrintable(const char* field, int width)
{
    for (int i = 0; i < width; ++i) {
        if (!isPrintable(static_cast<unsigned char>(field[i])))
            return false;
    }
    return true;
}

bool allBlanks(const char* field, int width)
{
    for (int i = 0; i < width; ++i) {
        if (field[i] != ' ')
            return false;
    }
    return true;
}

bool parseInteger(const char* field, int width, long long& value)
{
    int i = 0;
    bool negative = false;
    if (i < width && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    long long result = 0;
    int digits = 0;
    for (; i < width && isDigit(field[i]); ++i) {
        // Eighteen digits always fit into 63 bits, so result needs no overflow check. Leading
        // zeros count towards the limit.
        if (digits >= 18)
            return false;
        result = result * 10 + (field[i] - '0');
        ++digits;
    }
    if (digits == 0)
        return false;
    for (; i < width; ++i) {
        if (field[i] != ' ')
            return false;
    }
    value = negative ? -result : result;
    return true;
}

bool parseReal(const char* field, int width, double& value)
{
    int i = 0;
    if (i < width && (field[i] == '+' || field[i] == '-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < width; ++i) {
        if (isDigit(field[i])) {
            ++digits;
        } else if (field[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < width && (field[i] == 'E' || field[i] == 'e')) {
        ++i;
        if (i < width && (field[i] == '+' || field[i] == '-'))
            ++i;
        int exponentDigits = 0;
        for (; i < width && isDigit(field[i]); ++i)
            ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // The number must fill the field up to here exactly; what follows may only be blanks, which
    // from_chars is not shown.
    const int end = i;
    for (; i < width; ++i) {
        if (field[i] != ' ')
            return false;
    }
    // from_chars knows no leading "+"; the syntax was checked above.
    const char* first = field[0] == '+' ? field + 1 : field;
    double parsed = 0;
    const auto result = std::from_chars(first, field + end, parsed);
    // A well-formed number can still fail here, such as "1E999", which is out of range for a
    // double.
    if (result.ec != std::errc() || result.ptr != field + end || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

std::int64_t durationTicks(const char* field, int width, double seconds)
{
    // The sign is skipped, so the result is a magnitude. Reading the digits again instead of
    // scaling seconds keeps "0.1" at exactly 1000000 ticks.
    int begin = 0;
    if (begin < width && (field[begin] == '+' || field[begin] == '-'))
        ++begin;
    int end = begin;
    while (end < width && field[end] != ' ')
        ++end;
    std::int64_t ticks = 0;
    if (secondsToTicks(field + begin, end - begin, ticks))
        return ticks;
    // An exponent form: take the parsed value.
    const double scaled = std::fabs(seconds) * 1e7;
    // Written as a negation so that NaN is refused too; 9.0e18 stays below the 64-bit limit,
    // beyond which the cast would be undefined. Plain digits too large for secondsToTicks also
    // arrive here and give 0.
    if (!(scaled < 9.0e18))
        return 0;
    return static_cast<std::int64_t>(scaled);
}

bool parseOnset(const char* text, int length, std::int64_t& ticks)
{
    if (length < 2 || (text[0] != '+' && text[0] != '-'))
        return false;
    // secondsToTicks would accept "+.5" and "+5.", so both are refused here.
    if (text[1] == '.' || text[length - 1] == '.')
        return false;
    std::int64_t magnitude = 0;
    if (!secondsToTicks(text + 1, length - 1, magnitude))
        return false;
    // The sign is applied to the whole tick count, so "-0.5" becomes -5000000 although its seconds
    // part is 0.
    ticks = text[0] == '-' ? -magnitude : magnitude;
    return true;
}

bool parseDuration(const char* text, int length, std::int64_t& ticks)
{
    if (length < 1 || text[0] == '.' || text[length - 1] == '.')
        return false;
    return secondsToTicks(text, length, ticks);
}

char transliterate(unsigned char c)
{
    if (c < 0x20)
        return '.';
    if (c < 0x7F)
        return static_cast<char>(c);
    // Each byte gives exactly one character, so transliterated text keeps its length in bytes.
    return HighTable[c - 0x7F];
}

std::string transliterated(const std::string& text, bool blanksToUnderscores)
{
    std::string result(text.size(), ' ');
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = transliterate(static_cast<unsigned char>(text[i]));
        if (blanksToUnderscores && c == ' ')
            c = '_';
        result[i] = c;
    }
    return result;
}

bool fitsPhysicalField(double value)
{
    if (!std::isfinite(value))
        return false;
    // The fraction is left out because formatPhysical may cut it: -9999999.5 passes, -10000000
    // would need nine characters.
    const double magnitude = std::trunc(std::fabs(value));
    // Sign and integer digits must fit into the 8 characters.
    return value < 0 ? magnitude < 1e7 : magnitude < 1e8;
}

// Cuts to 8 characters without rounding: 1234.50004 is cut to "1234.500" and then loses its zeros
// to become "1234.5". A value that fails fitsPhysicalField loses integer digits instead, as
// 123456789 becomes "12345678", so check that first.
std::string formatPhysical(double value)
{
    if (!std::isfinite(value))
        return "0";
    const double magnitude = std::fabs(value);
    const double whole = std::trunc(magnitude);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s%.0f", value < 0 ? "-" : "", whole);
    const auto fraction = static_cast<long long>((magnitude - whole) * 1e9);
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%09lld", fraction);
        int last = 8;
        while (last > 0 && digits[last] == '0')
            --last;
        digits[last + 1] = '\0';
        length += std::snprintf(text + length, sizeof text - length, ".%s", digits);
    }
    std::string result(text, static_cast<std::size_t>(length));
    if (result.size() > 8) {
        result.resize(8);
        // Zeros left at the end of a cut fraction say nothing; a bare point would not parse.
        if (result.find('.') != std::string::npos) {
            while (result.back() == '0')
                result.pop_back();
        }
        if (result.back() == '.')
            result.pop_back();
    }
    return result;
}

std::string formatDuration(std::int64_t ticks)
{
    char text[48];
    const long long seconds = ticks / 10000000;
    const long long fraction = ticks % 10000000;
    int length = std::snprintf(text, sizeof text, "%lld", seconds);
    if (fraction != 0) {
        length += std::snprintf(text + length, sizeof text - length, ".%07lld", fraction);
        // A fraction other than 0 has a digit that stops this loop before the point: 2500000 ticks
        // give "0.2500000", then "0.25".
        while (text[length - 1] == '0')
            --length;
    }
    return std::string(text, static_cast<std::size_t>(length));
}

bool fitsDurationField(std::int64_t ticks)
{
    // The range is checked before formatting. A short duration can still be too long as text: 1
    // tick is "0.0000001", nine characters.
    return ticks >= 1 && ticks < 100000000LL * 10000000 && formatDuration(ticks).size() <= 8;
}

std::string formatMicroseconds(std::int64_t microseconds)
{
    char text[48];
    const long long seconds = microseconds / 1000000;
    const long long fraction = microseconds % 1000000;
    // Zeros at the end of the fraction stay, unlike in formatDuration: 1500000 gives "1.500000".
    if (fraction == 0)
        std::snprintf(text, sizeof text, "%lld", seconds);
    else
        std::snprintf(text, sizeof text, "%lld.%06lld", seconds, fraction);
    return text;
}

std::size_t utf8Prefix(const char* text, std::size_t length, std::size_t maxBytes)
{
    if (length <= maxBytes)
        return length;
    std::size_t cut = maxBytes;
    // Back up over continuation bytes to the start of the character that would be
    // split; a UTF-8 character has at most three of them.
    for (int back = 0; back < 3 && cut > 0; ++back) {
        // Continuation bytes have the form 10xxxxxx. For the bytes 61 C3 A9 and maxBytes 2,
        // text[2] is one, so cut goes back to 1, where C3 starts the character, and only 61 is
        // kept.
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80)
            break;
        --cut;
    }
    // Still on a continuation byte: the text is not valid UTF-8 here, so it is cut at the byte
    // limit.
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        return maxBytes;
    return cut;
}

void putField(char* destination, int width, const std::string& text)
{
    // Longer text is cut to the width, and no NUL is written, so neighbouring fields stay
    // untouched.
    const int length = static_cast<int>(text.size() < static_cast<std::size_t>(width)
                                            ? text.size() : static_cast<std::size_t>(width));
    std::memcpy(destination, text.data(), static_cast<std::size_t>(length));
    std::memset(destination + length, ' ', static_cast<std::size_t>(width - length));
}

void copyText(char* destination, const char* source, int width)
{
    int length = 0;
    while (length < width && source[length] != '\0')
        ++length;
    std::memcpy(destination, source, static_cast<std::size_t>(length));
    destination[length] = '\0';
}

std::string strippedText(const char* source, int width)
{
    int length = 0;
    while (length < width && source[length] != '\0')
        ++length;
    int begin = 0;
    while (begin < length && source[begin] == ' ')
        ++begin;
    // Stopping at begin makes a field of blanks only an empty string.
    while (length > begin && source[length - 1] == ' ')
        --length;
    return std::string(source + begin, static_cast<std::size_t>(length - begin));
}

} // namespace EdfText
