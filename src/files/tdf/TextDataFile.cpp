#include "files/tdf/TextDataFile.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <utility>

namespace {

constexpr char FieldSeparator = ';';
const QByteArray LineEnd = QByteArrayLiteral("\r\n");
const QString FrequencyKey = QStringLiteral("Frequency");
const QString SamplesKey = QStringLiteral("Samples");
// The count field is written at this width from the start, so that close can fill it in without
// moving the bytes behind it.
constexpr int CountDigits = 8;

bool breaksLine(const QString& text)
{
    return text.contains(QLatin1Char(FieldSeparator)) || text.contains(QLatin1Char('\r'))
           || text.contains(QLatin1Char('\n'));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A field as QString::toFloat reads it: 0 unless the whole (trimmed) field is a number.
float parseField(const char* begin, const char* end)
{
    // std::from_chars takes no leading plus sign, so it is skipped here.
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // The whole field must be used up: "1.5" gives 1.5, while "1.5x" gives 0.
    if (error != std::errc() || stop != end)
        return 0.0f;
    return float(value);
}

} // namespace

TextDataFile::TextDataFile(QString path) : m_path(std::move(path)) {}

bool TextDataFile::openForWrite(QStringList channelNames, double rate,
                                QMap<QString, QVariant> extra)
{
    // A file still open from an earlier call is finished first, so its count reaches its header.
    if (file)
        close();
    // Names and entries are checked before the file is opened, because opening truncates it: a
    // refused call leaves what is on disk at this path as it was.
    for (const QString& name : std::as_const(channelNames)) {
        if (breaksLine(name)) {
            qDebug().noquote() << "TextDataFile: channel name" << name << "refused in" << m_path;
            return false;
        }
    }
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        if (breaksLine(it.key()) || breaksLine(it.value().toString())) {
            qDebug().noquote() << "TextDataFile: header entry" << it.key() << "refused in"
                               << m_path;
            return false;
        }
    }
    auto opened = std::make_shared<QFile>(m_path);
    if (!opened->open(QIODevice::ReadWrite | QIODevice::Truncate)) {
        qDebug().noquote() << "TextDataFile: cannot open" << m_path << "-"
                           << opened->errorString();
        return false;
    }
    file = std::move(opened);
    m_channels = std::move(channelNames);
    m_frequency = rate;
    count = 0;
    writeFailed = false;

    // A rate of 250 without extra entries gives "Frequency;250.00;Samples;00000000".
    QByteArray header = FrequencyKey.toUtf8() + FieldSeparator
                        + QByteArray::number(rate, 'f', 2) + FieldSeparator + SamplesKey.toUtf8()
                        + FieldSeparator + QByteArray(CountDigits, '0');
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        header += FieldSeparator + it.key().toUtf8() + FieldSeparator
                  + it.value().toString().toUtf8();
    const bool first = writeBytes(header + LineEnd);
    const bool second = writeBytes(m_channels.join(QLatin1Char(FieldSeparator)).toUtf8() + LineEnd);
    return first && second;
}

bool TextDataFile::isOpenForWrite() const
{
    return file && file->isOpen();
}

void TextDataFile::appendValue(QByteArray& line, float value) const
{
    // The sign is turned here for both write methods; readChannelWise turns it back.
    double stored = -double(value);
    if (stored == 0.0)
        stored = 0.0; // no "-0.00" for silence
    // The largest float has 39 digits before the point; with a sign, the point and 10 decimals
    // that makes 51 characters, which fit.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, stored,
                                            std::chars_format::fixed, m_precision);
    if (error == std::errc())
        line.append(buffer, end - buffer);
    else
        line.append(QByteArray::number(stored, 'f', m_precision));
}

bool TextDataFile::writeBytes(const QByteArray& bytes)
{
    if (!isOpenForWrite())
        return false;
    if (file->write(bytes) != bytes.size()) {
        // Only the first failure is logged. The flag stays set until the next openForWrite, so
        // close reports the loss even if later writes succeed.
        if (!writeFailed)
            qDebug().noquote() << "TextDataFile: cannot write" << m_path << "-"
                               << file->errorString();
        writeFailed = true;
        return false;
    }
    return true;
}

bool TextDataFile::writeSamples(const QList<float>& values)
{
    if (!isOpenForWrite())
        return false;
    ++count;
    QByteArray line;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            line.append(FieldSeparator);
        appendValue(line, values[i]);
    }
    return writeBytes(line + LineEnd);
}

bool TextDataFile::writeMultiSamples(const QList<QList<float>>& block)
{
    if (!isOpenForWrite())
        return false;
    // The longest channel sets the number of lines.
    qsizetype ticks = 0;
    for (const QList<float>& channel : block)
        ticks = std::max(ticks, channel.size());
    QByteArray text;
    // Room for about 10 bytes per value with its separator, plus 2 for the line end; the text
    // still grows if values are longer.
    text.reserve(ticks * (block.size() * 10 + 2));
    for (qsizetype k = 0; k < ticks; ++k) {
        bool first = true;
        for (const QList<float>& channel : block) {
            if (k >= channel.size())
                continue;
            if (!first)
                text.append(FieldSeparator);
            appendValue(text, channel[k]);
            first = false;
        }
        text.append(LineEnd);
    }
    count += int(ticks);
    // A block without ticks writes nothing and counts as success.
    return ticks == 0 || writeBytes(text);
}

bool TextDataFile::close()
{
    if (!file)
        return false;
    // QFile buffers its writes, so a full disk may show up only at this flush.
    bool ok = !writeFailed && file->isOpen() && file->flush();
    if (file->isOpen() && file->seek(0)) {
        QByteArray old = file->readLine();
        if (old.endsWith('\n'))
            old.chop(1);
        if (old.endsWith('\r'))
            old.chop(1);
        QList<QByteArray> fields = old.split(FieldSeparator);
        const qsizetype at = fields.indexOf(SamplesKey.toUtf8());
        // The value is the field after the key: 1234 ticks turn 00000000 into 00001234.
        if (at >= 0 && at + 1 < fields.size())
            fields[at + 1] = QByteArray::number(count).rightJustified(CountDigits, '0');
        const QByteArray updated = fields.join(FieldSeparator);
        // Overwriting in place works only at equal length; a longer line would run into the
        // channel names.
        if (updated.size() == old.size()) {
            ok = file->seek(0) && file->write(updated) == updated.size() && ok;
        } else {
            qDebug() << "Cannot write header - size changed" << old << updated;
        }
    }
    file->close();
    // Checked after closing, because closing flushes what is still buffered, the new header
    // included.
    ok = ok && file->error() == QFileDevice::NoError;
    // Copies that share the file find it closed and refuse further writes.
    file.reset();
    return ok;
}

void TextDataFile::setPrecision(int value)
{
    // A value of -3 becomes 0 and 20 becomes 10.
    m_precision = std::clamp(value, 0, MaximumPrecision);
}

bool TextDataFile::openForRead()
{
    QFile source(m_path);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = source.readAll();
    // Start and end offsets, not pointers, so they stay valid when the data moves into the member
    // below.
    QList<std::pair<qsizetype, qsizetype>> pieces;
    qsizetype start = 0;
    for (qsizetype at = data.indexOf(LineEnd); at >= 0; at = data.indexOf(LineEnd, start)) {
        pieces.append({start, at});
        start = at + LineEnd.size();
    }
    // Whatever follows the last line break, so a last line without one is kept too.
    pieces.append({start, data.size()});
    // The empty piece after the last line break counts here, so one sample line is needed.
    if (pieces.size() < 4)
        return false;
    if (pieces.last().first == pieces.last().second)
        pieces.removeLast();

    auto text = [&data](std::pair<qsizetype, qsizetype> piece) {
        return QString::fromUtf8(data.constData() + piece.first, piece.second - piece.first);
    };
    const QStringList fields = text(pieces[0]).split(QLatin1Char(FieldSeparator));
    int rate = 0;
    int samples = 0;
    // A known key takes the next field as its value and steps over both; any other field is passed
    // singly.
    for (qsizetype i = 0; i < fields.size();) {
        const QString key = fields[i].trimmed();
        const QString value = i + 1 < fields.size() ? fields[i + 1] : QString();
        if (key == FrequencyKey) {
            // Decimals are dropped, so "250.50" gives 250. Text that is no number, NaN and values
            // beyond int give 0, which is refused below.
            const double number = std::trunc(value.toDouble());
            rate = std::abs(number) < double(INT_MAX) ? int(number) : 0;
            i += 2;
        } else if (key == SamplesKey) {
            samples = value.toInt();
            i += 2;
        } else {
            ++i;
        }
    }
    // A rate below one sample per second gives no time axis.
    if (rate <= 0)
        return false;
    // The first two pieces are the header and the channel names.
    const qsizetype lineCount = pieces.size() - 2;
    // A count of 0 is what a file never closed after writing holds; the lines present are counted
    // instead.
    if (samples == 0)
        samples = int(std::min<qsizetype>(lineCount, INT_MAX));
    if (samples <= 0)
        return false;
    QStringList names;
    for (const QString& name : text(pieces[1]).split(QLatin1Char(FieldSeparator))) {
        const QString trimmed = name.trimmed();
        if (!trimmed.isEmpty())
            names.append(trimmed);
    }
    if (names.isEmpty())
        return false;

    // Members change only from here on, so a failed load leaves earlier content usable.
    m_frequency = rate;
    count = samples;
    m_channels = names;
    content = std::move(data);
    sampleLines = pieces.mid(2);
    return true;
}

QList<QList<float>> TextDataFile::readChannelWise(int from, int to, double scale) const
{
    const int channelCount = int(m_channels.size());
    QList<QList<float>> result(channelCount);
    const qsizetype first = std::max(from, 0);
    // Bounded by the lines actually loaded, not by the header's count. Unlike the range in
    // GeneralDataProvider, a negative end gives empty channels, not the rest of the recording.
    const qsizetype last = std::min<qsizetype>(to, sampleLines.size());
    if (first >= last)
        return result;
    for (QList<float>& channel : result)
        channel.reserve(last - first);
    QList<float> values;
    for (qsizetype line = first; line < last; ++line) {
        values.clear();
        const char* position = content.constData() + sampleLines[line].first;
        const char* const end = content.constData() + sampleLines[line].second;
        // With the last field, stop equals end and position moves one past it, which ends the
        // loop.
        while (position <= end) {
            const char* stop = std::find(position, end, FieldSeparator);
            const char* fieldBegin = position;
            const char* fieldEnd = stop;
            while (fieldBegin < fieldEnd && isBlank(*fieldBegin))
                ++fieldBegin;
            while (fieldEnd > fieldBegin && isBlank(fieldEnd[-1]))
                --fieldEnd;
            if (fieldBegin < fieldEnd)
                values.append(parseField(fieldBegin, fieldEnd));
            position = stop + 1;
        }
        for (int j = 0; j < channelCount; ++j) {
            const float value = j < values.size() ? float(-(double(values[j]) * scale)) : 0.0f;
            // Negating a stored 0 gives -0; adding 0 makes it a plain 0.
            result[j].append(value + 0.0f);
        }
    }
    return result;
}

QList<float> TextDataFile::readChannel(int index, int from, int to) const
{
    if (index < 0 || index >= m_channels.size())
        return {};
    // Parses the fields of all channels in the range and keeps one, so for several channels a
    // single readChannelWise call is cheaper.
    return readChannelWise(from, to, 1.0).at(index);
}

QList<float> TextDataFile::readChannel(const QString& name, int from, int to) const
{
    // An unknown name gives index -1 and so an empty list; of equal names the first is read.
    return readChannel(int(m_channels.indexOf(name)), from, to);
}
