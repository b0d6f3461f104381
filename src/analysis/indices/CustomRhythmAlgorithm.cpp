/*
 * Works out what percentage of a channel's spectrum lies in a frequency band and folds the
 * channels' percentages into one value. updateChannelInfo turns the channel text into positions
 * whenever the channel names change, and internalProcessSpectrum uses those positions unless its
 * caller passes a list of its own. internalVariantList writes the band, channels and mode under
 * the keys fromJson reads, so a key changed in one must change in the other.
 */
#include "analysis/indices/CustomRhythmAlgorithm.h"

#include "analysis/indices/IndexJson.h"

#include <QJsonObject>
#include <QMetaEnum>

#include <algorithm>

CustomRhythmAlgorithm::CustomRhythmAlgorithm(QString name, QString color, double low,
                                             double high, QString channelText, int calcMode,
                                             QObject* parent)
    : CustomBCIAlgorithm(parent),
      frequencyLow(low),
      frequencyHigh(high),
      channels(channelText.trimmed())
{
    m_name = name;
    m_color = color;
    // A number outside the enum falls back to the mean: 7 becomes Calculate_Average instead of
    // being cast to a value without a name.
    mode = (calcMode >= Calculate_Max && calcMode <= Calculate_Average)
               ? CalculationMode(calcMode)
               : Calculate_Average;
    m_dataType = DataType_Spectrum;
    // No names are known yet, so numeric entries resolve here while named ones wait for a later
    // call.
    updateChannelInfo({});
}

void CustomRhythmAlgorithm::updateChannelInfo(QList<QString> names)
{
    channelNames = names;
    channelIndices.clear();
    if (channels.isEmpty()) {
        for (int i = 0; i < names.size(); ++i)
            channelIndices.append(i);
        return;
    }
    for (const QString& rawPart : channels.split(QLatin1Char(','))) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        bool isNumber = false;
        // A number is taken as a zero-based position before any name is tried. It is not checked
        // against the names here; internalProcessSpectrum skips positions beyond the spectra.
        int index = part.toInt(&isNumber, 10);
        if (!isNumber) {
            // Names must match in case; an unknown one is dropped. With names Fp1, C3, C4 the text
            // "C4, 0, C4" gives positions 2 and 0.
            index = int(names.indexOf(part));
            if (index < 0)
                continue;
        }
        // A repeated channel would otherwise count twice in the mean.
        if (!channelIndices.contains(index))
            channelIndices.append(index);
    }
}

double CustomRhythmAlgorithm::internalProcessSpectrum(QList<QList<float>>& spectra,
                                                      float frequencyStep, QList<int> good)
{
    const QList<int>& selected = !good.isEmpty() ? good : channelIndices;
    if (selected.isEmpty())
        return 0;
    double combined = 0;
    int shares = 0;
    for (int c : selected) {
        if (c < 0 || c >= spectra.size())
            continue;
        double total = 0;
        double band = 0;
        double f = 0;
        // Bin k stands for k times frequencyStep and both band limits are inclusive. Bins 1, 2, 5,
        // 2 at a step of 1 with the band 1..2 give 7 of 10, a share of 70.
        for (float bin : spectra[c]) {
            total += bin;
            if (f >= frequencyLow && f <= frequencyHigh)
                band += bin;
            f += frequencyStep;
        }
        // A channel without power has no share; skipping it avoids a division by zero and keeps it
        // out of the mean and the minimum.
        if (total <= 0)
            continue;
        const double share = band * 100.0 / total;
        // The first share replaces the starting 0, which would otherwise always win as the
        // minimum.
        if (shares == 0)
            combined = share;
        else if (mode == Calculate_Max)
            combined = std::max(combined, share);
        else if (mode == Calculate_Min)
            combined = std::min(combined, share);
        else
            combined += share;
        ++shares;
    }
    if (shares == 0)
        return 0;
    return mode == Calculate_Average ? combined / shares : combined;
}

void CustomRhythmAlgorithm::internalVariantList(QList<std::pair<QString, QVariant>>& list)
{
    // The prefix is cut off below, so Calculate_Max is stored as "Max", which fromJson recognises.
    const QString key = QString::fromLatin1(QMetaEnum::fromType<CalculationMode>().valueToKey(mode));
    list.append({QStringLiteral("type"), QVariant(QStringLiteral("Rhythm"))});
    list.append({QStringLiteral("frequencyLow"), QVariant(frequencyLow)});
    list.append({QStringLiteral("frequencyHigh"), QVariant(frequencyHigh)});
    list.append({QStringLiteral("channels"), QVariant(channels)});
    list.append({QStringLiteral("mode"), QVariant(key.mid(QStringLiteral("Calculate_").size()))});
}

std::unique_ptr<CustomRhythmAlgorithm> CustomRhythmAlgorithm::fromJson(QString json, bool strict)
{
    QJsonObject object;
    if (!IndexJson::parseDefinition(json, "Rhythm", object))
        return nullptr;
    const QString name = IndexJson::text(object, "name");
    const QString color = IndexJson::text(object, "color");
    const float low = float(IndexJson::number(object, "frequencyLow", 0));
    const float high = float(IndexJson::number(object, "frequencyHigh", 0));
    // Written as a negation so that equal limits fail too, among them the two zeros left by
    // missing keys.
    if (strict && (name.isEmpty() || color.isEmpty() || !(high > low)))
        return nullptr;
    const QString modeText = IndexJson::text(object, "mode");
    int calcMode = Calculate_Average;
    // The first three letters decide, so "Max" and "maximum" are the same; other text or none
    // means the mean.
    if (modeText.startsWith(QLatin1String("Max"), Qt::CaseInsensitive))
        calcMode = Calculate_Max;
    else if (modeText.startsWith(QLatin1String("Min"), Qt::CaseInsensitive))
        calcMode = Calculate_Min;
    auto index = std::make_unique<CustomRhythmAlgorithm>(name, color, low, high,
                                                         IndexJson::text(object, "channels"),
                                                         calcMode);
    if (object.contains(QLatin1String("hidden")))
        index->setVisibleToControl(false);
    return index;
}
