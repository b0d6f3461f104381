/*
 * Picks the rhythm and index columns of the spectral report by walking two fixed tables and
 * keeping the rows whose setting is on. Each row holds the name of its setting as text, and that
 * text is looked up as a Qt property of this object, so tables and settings are tied together only
 * by spelling. The order of the table rows, not of the settings, becomes the order of the columns.
 */
#include "viewer/report/RecordSpectralExportSettings.h"

#include "core/text/TextHelper.h"

#include <QVariant>

namespace {

// Names the generated settings editor shows in the person's language.
[[maybe_unused]] const char* const ShownNames[] = {
    QT_TRANSLATE_NOOP("Generic", "Alpha"),
    QT_TRANSLATE_NOOP("Generic", "Beta"),
    QT_TRANSLATE_NOOP("Generic", "Gamma"),
    QT_TRANSLATE_NOOP("Generic", "Delta"),
    QT_TRANSLATE_NOOP("Generic", "Theta"),
    QT_TRANSLATE_NOOP("Generic", "PowerIndex"),
    QT_TRANSLATE_NOOP("Generic", "PowerSum"),
    QT_TRANSLATE_NOOP("Generic", "SumQuad"),
    QT_TRANSLATE_NOOP("Generic", "Percent"),
    QT_TRANSLATE_NOOP("Generic", "Dominant"),
    QT_TRANSLATE_NOOP("Generic", "Sum"),
    QT_TRANSLATE_NOOP("Generic", "Avg"),
    QT_TRANSLATE_NOOP("Generic", "Amplitude"),
    QT_TRANSLATE_NOOP("Generic", "MaxAmplitude"),
    QT_TRANSLATE_NOOP("Generic", "BetweenAnnotations"),
    QT_TRANSLATE_NOOP("Generic", "ExportZMDValues"),
    QT_TRANSLATE_NOOP("Generic", "AnnotationIntervalGlueMs"),
    QT_TRANSLATE_NOOP("Generic", "DataWindowSeconds"),
    QT_TRANSLATE_NOOP("Generic", "RemoveArtifacts"),
    QT_TRANSLATE_NOOP("Generic", "JoinChannels"),
    QT_TRANSLATE_NOOP("Generic", "Decimals"),
    QT_TRANSLATE_NOOP("Generic", "ZMDIndexes"),
    QT_TRANSLATE_NOOP("Generic", "1.General"),
    QT_TRANSLATE_NOOP("Generic", "2.EEGRhythms"),
    QT_TRANSLATE_NOOP("Generic", "3.EEGIndexes"),
};

} // namespace

const QList<RecordSpectralExportSettings::Rhythm>& RecordSpectralExportSettings::Rhythms()
{
    // Built on the first call and shared by later ones. Neighbouring bands meet at a common limit:
    // theta ends at 8 Hz where alpha begins, and alpha ends at 14 Hz where beta begins.
    static const QList<Rhythm> rhythms = {
        {QStringLiteral("α"), "Alpha", 8, 14},  {QStringLiteral("β"), "Beta", 14, 35},
        {QStringLiteral("θ"), "Theta", 4, 8},   {QStringLiteral("δ"), "Delta", 0.5, 4},
        {QStringLiteral("γ"), "Gamma", 35, 60},
    };
    return rhythms;
}

const QList<RecordSpectralExportSettings::Index>& RecordSpectralExportSettings::Indexes()
{
    // A code added here also needs a branch in SpectralEegValues::indexValue, which gives 0 for a
    // code it does not know, and a text among the workbook's definitions.
    static const QList<Index> indexes = {
        {QStringLiteral("PI"), "PowerIndex"}, {QStringLiteral("P"), "PowerSum"},
        {QStringLiteral("SP"), "SumQuad"},    {QStringLiteral("%"), "Percent"},
        {QStringLiteral("dom"), "Dominant"},  {QStringLiteral("sum"), "Sum"},
        {QStringLiteral("avg"), "Avg"},       {QStringLiteral("amp"), "Amplitude"},
        {QStringLiteral("ampMax"), "MaxAmplitude"},
    };
    return indexes;
}

RecordSpectralExportSettings::RecordSpectralExportSettings(QString filePath)
    : NTSettings(std::move(filePath), true, nullptr, XML)
{
}

bool RecordSpectralExportSettings::isOn(const char* setting) const
{
    // A name that is no property gives an invalid QVariant, which reads as false, so a misspelt
    // setting in a table leaves its column off without an error.
    return property(setting).toBool();
}

QStringList RecordSpectralExportSettings::enabledRhythms() const
{
    QStringList symbols;
    for (const Rhythm& rhythm : Rhythms()) {
        if (isOn(rhythm.setting))
            symbols.append(rhythm.symbol);
    }
    return symbols;
}

QStringList RecordSpectralExportSettings::enabledIndexes() const
{
    QStringList codes;
    for (const Index& index : Indexes()) {
        if (isOn(index.setting))
            codes.append(index.code);
    }
    return codes;
}

QStringList RecordSpectralExportSettings::zmdIndexEntries() const
{
    return TextHelper::splitAndTrim(getZMDIndexes(), QStringLiteral(";"));
}
