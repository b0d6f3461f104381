/*
 * Every process call here follows one path: it checks that the index takes that kind of input,
 * checks the signal quality for the kinds that come from channels, runs the virtual computation of
 * the kind and passes the value through setResult, which result() then reports. A failed check
 * stores 0 instead of keeping the previous value. The definition is written as ordered pairs, the
 * common keys first and those of the derived class after them, and toJsonString turns the pairs
 * into one line of JSON.
 */
#include "analysis/indices/CustomBCIAlgorithm.h"

#include <QMetaType>

#include <cmath>

namespace {

// The comparison is strict: a channel at 50 is rejected, one at 51 is accepted.
constexpr int GoodQualityAbove = 50;

// Definitions are stored one JSON object per line and read back with a JSON parser, so a
// quote or line break in a name or formula must be escaped or the definition is lost.
QString jsonEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Booleans and numbers stay unquoted so that the JSON parser returns them as such; other types
// become trimmed, quoted strings.
QString jsonValueText(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString().trimmed();
    case QMetaType::Double:
    case QMetaType::Float: {
        // Six significant digits are kept: 12.345678 is written as 12.3457 and reads back as that.
        const double v = value.toDouble();
        // JSON has no text for NaN or infinities.
        return std::isfinite(v) ? QString::number(v, 'g', 6) : QStringLiteral("null");
    }
    default:
        return jsonEscaped(value.toString().trimmed());
    }
}

}

CustomBCIAlgorithm::CustomBCIAlgorithm(QObject* parent) : QObject(parent) {}

QString CustomBCIAlgorithm::name()
{
    return m_name;
}

QString CustomBCIAlgorithm::color()
{
    return m_color;
}

CustomBCIAlgorithm::CustomBCIAlgorithm_DataType CustomBCIAlgorithm::dataType()
{
    return m_dataType;
}

void CustomBCIAlgorithm::updateChannelInfo(QList<QString> names)
{
    channelNames = names;
}

double CustomBCIAlgorithm::result()
{
    return m_result;
}

// The signal goes out even when the value is unchanged, here and in the next two setters, so a
// slot that answers by setting the property again can recurse.
void CustomBCIAlgorithm::setName(const QString& name)
{
    m_name = name;
    emit propertyChanged(QStringLiteral("name"));
}

void CustomBCIAlgorithm::setColor(const QString& color)
{
    m_color = color;
    emit propertyChanged(QStringLiteral("color"));
}

void CustomBCIAlgorithm::setVisibleToControl(bool visible)
{
    m_visibleToControl = visible;
    emit propertyChanged(QStringLiteral("visibleToControl"));
}

bool CustomBCIAlgorithm::visibleToControl() const
{
    return m_visibleToControl;
}

// The order of the bounds is not checked. CustomMathAlgorithm clamps only when max is above min,
// so the initial 0 and -1 mean no range.
void CustomBCIAlgorithm::setMinMax(double min, double max)
{
    minimum = min;
    maximum = max;
}

double CustomBCIAlgorithm::processData(QList<QList<float>>& data, QList<int> channelQuality)
{
    if (m_dataType == DataType_Data && isQualityGood(channelQuality, nullptr))
        return setResult(internalProcessData(data));
    return setResult(0);
}

double CustomBCIAlgorithm::processSpectrumData(QList<QList<float>>& spectra, float frequencyStep,
                                               QList<int> channelQuality)
{
    if (m_dataType != DataType_Spectrum)
        return setResult(0);
    // Stays empty when isQualityGood returns true for lack of quality data or a selection, so an
    // empty list tells the computation that no channels were picked out, not that all were bad.
    QList<int> good;
    if (!isQualityGood(channelQuality, &good))
        return setResult(0);
    return setResult(internalProcessSpectrum(spectra, frequencyStep, good));
}

double CustomBCIAlgorithm::processRhythms(QList<StandardRhythmSample>& rhythms,
                                          QList<int> channelQuality)
{
    if (m_dataType == DataType_Rhythms && isQualityGood(channelQuality, nullptr))
        return setResult(internalProcessRhythms(rhythms));
    return setResult(0);
}

double CustomBCIAlgorithm::processResults(QMap<QString, double>& results)
{
    if (m_dataType == DataType_Results)
        return setResult(internalProcessResults(results));
    return setResult(0);
}

bool CustomBCIAlgorithm::isQualityGood(QList<int>& channelQuality, QList<int>* goodChannels)
{
    if (channelQuality.isEmpty() || channelIndices.isEmpty())
        return true;
    QList<int> good;
    for (int index : channelIndices) {
        // Indices outside the quality list are passed over. With qualities 80, 20, 60 and the
        // selection 1, 2, 5 only channel 2 is good, and that is enough to accept the block.
        if (index >= 0 && index < channelQuality.size()
            && channelQuality[index] > GoodQualityAbove)
            good.append(index);
    }
    if (goodChannels)
        *goodChannels = good;
    return !good.isEmpty();
}

QList<std::pair<QString, QVariant>> CustomBCIAlgorithm::toHashVariant()
{
    QList<std::pair<QString, QVariant>> list;
    list.append({QStringLiteral("name"), QVariant(m_name)});
    list.append({QStringLiteral("color"), QVariant(m_color)});
    // Written only for hidden indices, because CustomMathAlgorithm::fromJson hides an index when
    // the key is present, whatever its value.
    if (!m_visibleToControl)
        list.append({QStringLiteral("hidden"), QVariant(true)});
    internalVariantList(list);
    return list;
}

QString CustomBCIAlgorithm::toJsonString()
{
    QStringList items;
    for (const auto& [key, value] : toHashVariant())
        items.append(jsonEscaped(key) + QLatin1Char(':') + jsonValueText(value));
    return QLatin1Char('{') + items.join(QStringLiteral(", ")) + QLatin1Char('}');
}

void CustomBCIAlgorithm::internalVariantList(QList<std::pair<QString, QVariant>>&) {}

double CustomBCIAlgorithm::internalProcessData(QList<QList<float>>&)
{
    return 0;
}

double CustomBCIAlgorithm::internalProcessSpectrum(QList<QList<float>>&, float, QList<int>)
{
    return 0;
}

double CustomBCIAlgorithm::internalProcessRhythms(QList<StandardRhythmSample>&)
{
    return 0;
}

double CustomBCIAlgorithm::internalProcessResults(QMap<QString, double>&)
{
    return 0;
}

// The process methods store through this virtual method, zeros of failed checks included, so an
// override sees every outcome.
double CustomBCIAlgorithm::setResult(double value)
{
    m_result = value;
    return value;
}
