/*
 * Holds the settings of one amplifier channel and turns them into JSON, a one-line text record and
 * table cell texts, and reads the first two back. In the text form, makeTextView escapes the name
 * and parseStringData splits, unescapes and hands each value to setCurrentValue by position, so
 * the two must keep the same field order. The cut-off setters also extend the channel's own lists
 * of offered values, on which the index and value-list getters work. Each constructor first makes
 * sure that the shared list of group numbers is filled.
 */
#include "signal/channels/AmplifierChannel.h"

#include <QJsonValue>

#include <algorithm>

// The order must follow the numbers of ChannelType: getTextType uses the enum value as a position
// here, and setTextChannelType casts a position back to the enum.
QList<QString> AmplifierChannel::st_TypeRange = {
    QStringLiteral("EEG"), QStringLiteral("ECG"), QStringLiteral("EMG"), QStringLiteral("EOG"),
    QStringLiteral("Resp"), QStringLiteral("GSR"), QStringLiteral("PPG"), QStringLiteral("Temp")};
QList<QString> AmplifierChannel::st_LPFRange = {
    QStringLiteral("0 "), QStringLiteral("20"), QStringLiteral("30"), QStringLiteral("40"),
    QStringLiteral("50"), QStringLiteral("60"), QStringLiteral("70")};
QList<QString> AmplifierChannel::st_HPFRange = {
    QStringLiteral("0 "), QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("2"),
    QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50")};
QList<QString> AmplifierChannel::st_BSFRange = {
    QStringLiteral("0 "), QStringLiteral("50"), QStringLiteral("60")};
QList<QString> AmplifierChannel::st_GroupRange;

namespace {

// The group texts run from "0" to "136".
constexpr int GroupCount = 137;

// Six significant digits hide the noise of widening a float to double: 0.1f gives "0.1", 50 gives
// "50". Larger numbers lose digits: 1234567 gives "1.23457e+06".
QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// Keeps the list ascending and free of duplicates. Adding 35 to 0, 20, 30, 40 puts it at position
// 3 and moves 40 to position 4, so positions fetched earlier may no longer fit.
void addValue(float value, QList<float>& values)
{
    if (values.contains(value))
        return;
    values.append(value);
    std::sort(values.begin(), values.end());
}

// A result of 0 means either the first value or a value that is not in the list; callers cannot
// tell the two apart.
unsigned int indexOf(float value, const QList<float>& values)
{
    const qsizetype at = values.indexOf(value);
    return at < 0 ? 0u : unsigned(at);
}

QList<QString> texts(const QList<float>& values)
{
    QList<QString> result;
    result.reserve(values.size());
    for (float v : values)
        result.append(numberText(v));
    return result;
}

// Puts a backslash before the characters that have a meaning in the record, so "a;b" becomes
// "a\;b". The backslash itself is escaped too, otherwise a name holding a backslash followed by
// "n" would read back as a line feed.
QString escapeName(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\\' || c == u';' || c == u'=')
            out += u'\\';
        // A line feed becomes two plain characters, which keeps a record on one line; Montage cuts
        // its text into channels at line feeds.
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    return out;
}

// Reverses escapeName. A backslash before any other character, or at the very end, is kept as it
// stands.
QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text.at(i + 1);
            if (next == u'\\' || next == u';' || next == u'=') {
                out += next;
                ++i;
                continue;
            }
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Cuts at every separator not preceded by an escaping backslash; parts keep their escapes.
QList<QStringView> splitUnescaped(QStringView text, QChar separator)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\' && i + 1 < text.size()) {
            // Steps over the escaped character whatever it is. An escaped backslash is thus
            // consumed as a pair, and a separator right after the pair still cuts.
            ++i;
        } else if (c == separator) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so the result has at least one part: "a;" gives "a" and
    // an empty one.
    parts.append(text.mid(start));
    return parts;
}

// Text that is not a whole non-negative number gives 0, for instance "-3" or "x".
quint32 groupNumber(const QString& text)
{
    return text.toUInt();
}

}

AmplifierChannel::AmplifierChannel()
{
    fillGroupRange();
}

AmplifierChannel::AmplifierChannel(unsigned int index, float scale, ChannelType type)
    : index(int(index)), type(type), scale(scale)
{
    fillGroupRange();
}

// A null pointer gives a channel with the default settings.
AmplifierChannel::AmplifierChannel(AmplifierChannel* other)
{
    fillGroupRange();
    if (other)
        copyFrom(*other);
}

AmplifierChannel::AmplifierChannel(const AmplifierChannel& other)
{
    fillGroupRange();
    copyFrom(other);
}

AmplifierChannel& AmplifierChannel::operator=(const AmplifierChannel& other)
{
    if (this != &other)
        copyFrom(other);
    return *this;
}

AmplifierChannel::AmplifierChannel(QJsonObject json)
{
    fillGroupRange();
    // Negative numbers become 0; a plain cast to unsigned would turn -3 into 4294967293.
    const auto nonNegative = [](const QJsonValue& v) { return quint32(std::max(0, v.toInt())); };
    index = json.value(QStringLiteral("index")).toInt();
    name = json.value(QStringLiteral("name")).toString();
    // The number is not checked against the enum, so getTextType must cope with values outside its
    // list.
    type = ChannelType(json.value(QStringLiteral("type")).toInt());
    // A missing scale reads as 0, not as the member's default of 1.
    scale = float(json.value(QStringLiteral("scale")).toDouble());
    groups.group1 = nonNegative(json.value(QStringLiteral("G1")));
    groups.group2 = nonNegative(json.value(QStringLiteral("G2")));
    const QJsonObject cutoffs = json.value(QStringLiteral("filters")).toObject();
    filters.LPF = float(cutoffs.value(QStringLiteral("LPF")).toDouble());
    filters.HPF = float(cutoffs.value(QStringLiteral("HPF")).toDouble());
    filters.BSF = float(cutoffs.value(QStringLiteral("BSF")).toDouble());
}

AmplifierChannel::AmplifierChannel(QString text)
{
    fillGroupRange();
    parseStringData(text);
}

AmplifierChannel::~AmplifierChannel() = default;

// Copies member by member because Filters holds unique_ptrs and cannot be copied as a whole. The
// filter objects are left out, and a new setting must be added here by hand or copies will lack
// it.
void AmplifierChannel::copyFrom(const AmplifierChannel& other)
{
    index = other.index;
    name = other.name;
    type = other.type;
    scale = other.scale;
    groups = other.groups;
    filters.LPF = other.filters.LPF;
    filters.HPF = other.filters.HPF;
    filters.BSF = other.filters.BSF;
    filters.samplingRate = other.filters.samplingRate;
    filters.LPFValues = other.filters.LPFValues;
    filters.HPFValues = other.filters.HPFValues;
    filters.BSFValues = other.filters.BSFValues;
}

// Fills the shared list once, when the first channel is made; until then it is empty.
void AmplifierChannel::fillGroupRange()
{
    if (!st_GroupRange.isEmpty())
        return;
    st_GroupRange.reserve(GroupCount);
    for (int g = 0; g < GroupCount; ++g)
        st_GroupRange.append(QString::number(g));
}

void AmplifierChannel::setLPF(float value)
{
    filters.LPF = value;
    addValue(value, filters.LPFValues);
}

void AmplifierChannel::setHPF(float value)
{
    filters.HPF = value;
    addValue(value, filters.HPFValues);
}

void AmplifierChannel::setBSF(float value)
{
    filters.BSF = value;
    addValue(value, filters.BSFValues);
}

void AmplifierChannel::getGroupValue(unsigned int& g1, unsigned int& g2) const
{
    g1 = groups.group1;
    g2 = groups.group2;
}

// The offered values, the sampling rate and the filter objects stay as they are, so a cut-off
// taken over here may be absent from the offered list, and its index is then 0.
void AmplifierChannel::setFilterData(const Filters& value)
{
    filters.LPF = value.LPF;
    filters.HPF = value.HPF;
    filters.BSF = value.BSF;
}

unsigned int AmplifierChannel::getCurrentIndexLPF() const
{
    return indexOf(filters.LPF, filters.LPFValues);
}

unsigned int AmplifierChannel::getCurrentIndexHPF() const
{
    return indexOf(filters.HPF, filters.HPFValues);
}

unsigned int AmplifierChannel::getCurrentIndexBSF() const
{
    return indexOf(filters.BSF, filters.BSFValues);
}

QList<QString> AmplifierChannel::getLPFValues() const
{
    return texts(filters.LPFValues);
}

QList<QString> AmplifierChannel::getHPFValues() const
{
    return texts(filters.HPFValues);
}

QList<QString> AmplifierChannel::getBSFValues() const
{
    return texts(filters.BSFValues);
}

QString AmplifierChannel::getTextType() const
{
    const int value = int(type);
    // A type outside the list gives an empty text, which setTextChannelType reads back as EEG.
    return value >= 0 && value < st_TypeRange.size() ? st_TypeRange.at(value) : QString();
}

void AmplifierChannel::setTextChannelType(const QString& text)
{
    const qsizetype at = st_TypeRange.indexOf(text);
    type = at < 0 ? ChannelType::EEG : ChannelType(at);
}

// Columns 6 and 7 are HPF then LPF, while the text record has LPF before HPF; a column number
// cannot be used as a position for setCurrentValue.
QString AmplifierChannel::getTextValue(int column) const
{
    switch (column) {
    case 0: return QString::number(index);
    case 1: return getTextType();
    case 2: return name;
    case 3: return QString::number(groups.group1);
    case 4: return QString::number(groups.group2);
    case 5: return numberText(scale);
    case 6: return numberText(filters.HPF);
    case 7: return numberText(filters.LPF);
    case 8: return numberText(filters.BSF);
    default: return QString();
    }
}

// Uses six fixed decimals, unlike the other texts: HPF 0.5, LPF 30 and BSF 0 give
// "HP:0.500000;LP:30.000000;BS:0.000000;".
QString AmplifierChannel::getTextFilterView() const
{
    return QStringLiteral("HP:") + QString::number(filters.HPF, 'f', 6)
        + QStringLiteral(";LP:") + QString::number(filters.LPF, 'f', 6)
        + QStringLiteral(";BS:") + QString::number(filters.BSF, 'f', 6) + u';';
}

// The order of the fields is the format, since the reader goes by position. Numbers pass through
// numberText, so a scale with more than six significant digits is rounded in the record.
QByteArray AmplifierChannel::makeTextView() const
{
    const QString line = QStringLiteral("index=") + QString::number(index)
        + QStringLiteral(";name=") + escapeName(name)
        + QStringLiteral(";type=") + getTextType()
        + QStringLiteral(";g1=") + QString::number(groups.group1)
        + QStringLiteral(";g2=") + QString::number(groups.group2)
        + QStringLiteral(";scale=") + numberText(scale)
        + QStringLiteral(";LPF=") + numberText(filters.LPF)
        + QStringLiteral(";HPF=") + numberText(filters.HPF)
        + QStringLiteral(";BSO=") + numberText(filters.BSF) + u'\n';
    return line.toUtf8();
}

void AmplifierChannel::parseStringData(const QString& text)
{
    // Splitting comes before unescaping: once the backslashes are gone, a ";" or "=" inside the
    // name would look like a separator.
    const QList<QStringView> parts = splitUnescaped(text, u';');
    // Seven fields reach as far as LPF; with seven or eight, the cut-offs missing at the end keep
    // their present values.
    if (parts.size() < 7)
        return;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const QList<QStringView> pieces = splitUnescaped(parts.at(p), u'=');
        // A part without "=" is skipped and leaves its setting alone, yet it still counts as a
        // position, so the parts after it do not shift.
        if (pieces.size() >= 2)
            setCurrentValue(int(p), unescape(pieces.at(1)));
    }
}

// Positions follow makeTextView; those past 8 are ignored. Numbers that cannot be read become 0,
// and cut-offs are stored without joining the offered values.
void AmplifierChannel::setCurrentValue(int position, const QString& text)
{
    switch (position) {
    case 0: index = text.toInt(); break;
    case 1: name = text; break;
    case 2: setTextChannelType(text); break;
    case 3: groups.group1 = groupNumber(text); break;
    case 4: groups.group2 = groupNumber(text); break;
    case 5: scale = text.toFloat(); break;
    case 6: filters.LPF = text.toFloat(); break;
    case 7: filters.HPF = text.toFloat(); break;
    case 8: filters.BSF = text.toFloat(); break;
    default: break;
    }
}

QJsonObject AmplifierChannel::toJson() const
{
    QJsonObject cutoffs;
    cutoffs.insert(QStringLiteral("LPF"), double(filters.LPF));
    cutoffs.insert(QStringLiteral("HPF"), double(filters.HPF));
    cutoffs.insert(QStringLiteral("BSF"), double(filters.BSF));

    QJsonObject json;
    json.insert(QStringLiteral("index"), index);
    json.insert(QStringLiteral("name"), name);
    // The type is stored as its number, unlike the text record, which stores its name; renumbering
    // ChannelType would change the meaning of saved JSON.
    json.insert(QStringLiteral("type"), int(type));
    json.insert(QStringLiteral("scale"), double(scale));
    // Widened to a signed 64-bit number so that the whole unsigned range is written without
    // turning negative.
    json.insert(QStringLiteral("G1"), qint64(groups.group1));
    json.insert(QStringLiteral("G2"), qint64(groups.group2));
    json.insert(QStringLiteral("filters"), cutoffs);
    return json;
}
