#include "files/export/FileNames.h"

#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The longest start of text of at most maxBytes UTF-8 bytes that ends between two whole
// characters (grapheme clusters), so no surrogate pair or accent is split.
QString utf8Prefix(const QString& text, qsizetype maxBytes)
{
    if (text.size() * 3 <= maxBytes || text.toUtf8().size() <= maxBytes)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    qsizetype bytes = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        bytes += QStringView(text).mid(fits, at - fits).toUtf8().size();
        if (bytes > maxBytes)
            break;
        fits = at;
    }
    return text.left(fits);
}

bool isWordPart(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return QChar::isLetter(c)
           || category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
           || category == QChar::Mark_Enclosing;
}

// The code point that ends before position i, and the one that starts after the
// character at i; 0 at the ends of the text.
char32_t codePointBefore(const QString& text, qsizetype i)
{
    if (i <= 0)
        return 0;
    if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
    return text[i - 1].unicode();
}

char32_t codePointAfter(const QString& text, qsizetype i)
{
    if (i + 1 >= text.size())
        return 0;
    if (text[i + 1].isHighSurrogate() && i + 2 < text.size() && text[i + 2].isLowSurrogate())
        return QChar::surrogateToUcs4(text[i + 1], text[i + 2]);
    return text[i + 1].unicode();
}

// A zero-width joiner or non-joiner between two parts of a word: it shapes the letters of
// Persian, Indic and other scripts, and a name without it is spelt wrong.
bool joinsWord(const QString& text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    return (c == 0x200C || c == 0x200D) && isWordPart(codePointBefore(text, i))
           && isWordPart(codePointAfter(text, i));
}

bool isReservedOnWindows(const QString& name)
{
    const QString base = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
    static const QStringList plain = {QStringLiteral("CON"), QStringLiteral("PRN"),
                                      QStringLiteral("AUX"), QStringLiteral("NUL")};
    if (plain.contains(base))
        return true;
    return base.size() == 4
           && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))
           && base[3] >= QLatin1Char('1') && base[3] <= QLatin1Char('9');
}

// An emoji tag sequence: a black flag, tag characters and the cancel tag, as the flags of
// England, Scotland and Wales are spelt. Its length from i in UTF-16 units; 0 when none
// starts there, so that tag characters elsewhere (hidden text) never pass.
qsizetype tagSequenceAt(const QString& text, qsizetype i)
{
    constexpr char32_t BlackFlag = 0x1F3F4;
    constexpr char32_t CancelTag = 0xE007F;
    const auto at = [&text](qsizetype k) -> char32_t {
        return k + 1 < text.size() && text[k].isHighSurrogate() && text[k + 1].isLowSurrogate()
                   ? QChar::surrogateToUcs4(text[k], text[k + 1])
                   : 0;
    };
    if (at(i) != BlackFlag)
        return 0;
    qsizetype k = i + 2;
    for (; at(k) >= 0xE0020 && at(k) <= 0xE007E; k += 2) {
    }
    return k > i + 2 && at(k) == CancelTag ? k + 2 - i : 0;
}

// A zero-width joiner inside an emoji sequence (a family, a profession, a rainbow flag):
// without it the picture falls apart into its parts.
bool joinsEmoji(const QString& text, qsizetype i)
{
    if (text[i].unicode() != 0x200D)
        return false;
    const char32_t before = codePointBefore(text, i);
    const QChar::Category after = QChar::category(codePointAfter(text, i));
    const QChar::Category left = QChar::category(before);
    // The part before may carry an emoji presentation selector or a skin tone.
    const bool emojiBefore = left == QChar::Symbol_Other || left == QChar::Symbol_Modifier
                             || before == 0xFE0F;
    return emojiBefore && after == QChar::Symbol_Other;
}

// Everything but the length: what may not stand in a file name replaced or dropped.
QString cleaned(const QString& text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const qsizetype tagged = tagSequenceAt(text, i)) {
            safe.append(QStringView(text).mid(i, tagged));
            i += tagged - 1;
            continue;
        }
        char32_t c = text[i].unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size()
                          && text[i + 1].isLowSurrogate();
        if (pair) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        const QChar::Category category = QChar::category(c);
        // Invisible format characters go: a direction override shows a name as another.
        if (category == QChar::Other_Format) {
            if (!pair && (joinsWord(text, i) || joinsEmoji(text, i)))
                safe.append(text[i]);
            continue;
        }
        const bool reserved = c < 0x80 && QStringView(u"/\\:*?<>\"|").contains(QChar(char16_t(c)));
        const bool forbidden = reserved || category == QChar::Other_Control
                               || category == QChar::Other_Surrogate
                               || category == QChar::Separator_Line
                               || category == QChar::Separator_Paragraph;
        if (forbidden)
            safe.append(QLatin1Char('_'));
        else if (pair)
            safe.append(QStringView(text).mid(i - 1, 2));
        else
            safe.append(QChar(char16_t(c)));
    }
    return safe.trimmed();
}

// A cleaned text cut to its room and made a name no system misreads; fallback when
// nothing is left.
QString finished(const QString& cleanText, const QString& fallback, qsizetype suffixBytes)
{
    QString safe = utf8Prefix(cleanText, std::max<qsizetype>(1, FileNames::MaximumBytes
                                                                    - suffixBytes));
    // No hidden files, no "." or ".." and no trailing dots, which Windows drops; no name
    // that a command line takes for an option.
    for (qsizetype i = 0; i < safe.size() && safe[i] == QLatin1Char('.'); ++i)
        safe[i] = QLatin1Char('_');
    if (safe.startsWith(QLatin1Char('-')))
        safe[0] = QLatin1Char('_');
    while (safe.endsWith(QLatin1Char('.')) || safe.endsWith(QLatin1Char(' ')))
        safe.chop(1);
    if (safe.isEmpty())
        return fallback;
    if (isReservedOnWindows(safe))
        safe.prepend(QLatin1Char('_'));
    return safe;
}

} // namespace

QString FileNames::SafeComponent(const QString& text, const QString& fallback,
                                 qsizetype suffixBytes)
{
    return finished(cleaned(text), fallback, suffixBytes);
}

QString FileNames::Joined(const QString& head, const QStringList& kept,
                          const QString& fallback, qsizetype suffixBytes)
{
    QStringList parts;
    for (const QString& part : kept) {
        const QString clean = cleaned(part);
        if (!clean.isEmpty())
            parts.append(clean);
    }
    const QString tail = parts.join(QLatin1Char('-'));
    QString front = cleaned(head);
    if (!tail.isEmpty() && !front.isEmpty()) {
        const qsizetype room = MaximumBytes - suffixBytes - tail.toUtf8().size() - 1;
        front = room > 0 ? utf8Prefix(front, room).trimmed() : QString();
    }
    if (front.isEmpty() || tail.isEmpty())
        return finished(front.isEmpty() ? tail : front, fallback, suffixBytes);
    // One "-" between them, also where the head ends with one.
    if (!front.endsWith(QLatin1Char('-')))
        front.append(QLatin1Char('-'));
    return finished(front + tail, fallback, suffixBytes);
}
