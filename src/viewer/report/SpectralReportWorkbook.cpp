/*
 * Lays out the spectral report as two tables, one with the measured values and one explaining the
 * symbols used. For the data sheet each file first becomes a block: its column titles join the
 * header, and what its values need is loaded once. Then every period becomes a row by asking the
 * blocks, in the same order, for their cells. No cell carries its column name, so a block must
 * deliver exactly as many values, in the same order, as it put titles in the header.
 */
#include "viewer/report/SpectralReportWorkbook.h"

#include "files/edf/EDFReader.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "viewer/report/SpectralEegValues.h"
#include "viewer/report/SpectralSideValues.h"

#include <QCoreApplication>
#include <QMap>

#include <cstring>
#include <memory>
#include <vector>

namespace {

const QMap<QString, QString>& definitionTexts()
{
    // The keys are the symbols and codes of the settings tables. The band limits are written out
    // in the texts, so a change to a band in Rhythms() has to be made here too.
    static const QMap<QString, QString> texts = {
        {QStringLiteral("α"), QStringLiteral("Альфа-ритм (8-14 Гц)")},
        {QStringLiteral("β"), QStringLiteral("Бета-ритм (14-35 Гц)")},
        {QStringLiteral("θ"), QStringLiteral("Тета-ритм (4-8 Гц)")},
        {QStringLiteral("δ"), QStringLiteral("Дельта-ритм (0.5-4 Гц)")},
        {QStringLiteral("γ"), QStringLiteral("Гамма-ритм (35-60 Гц)")},
        {QStringLiteral("PI"),
         QStringLiteral("Отн. индекс мощности, % (Power Index) - Отношение площади под "
                        "соответствующим участком спектрограммы к суммарной площади всей "
                        "спектрограммы, умноженное на 100%")},
        {QStringLiteral("P"),
         QStringLiteral("Мощность, мкВ²/Гц (Power) - Сумма всех значений (в квадрате) спектра "
                        "в частотном диапазоне ритма, деленная на диапазон ритма")},
        {QStringLiteral("SP"),
         QStringLiteral("Сумм. мощность, мкВ² (Sum of Power) - Сумма всех значений (в квадрате) "
                        "спектра в частотном диапазоне ритма")},
        {QStringLiteral("%"),
         QStringLiteral("Доля, % - Сумма дискретов спектрограммы для частотного диапазона "
                        "ритма, делённая на сумму всех дискретов спектрограммы и умноженная "
                        "на 100%")},
        {QStringLiteral("dom"),
         QStringLiteral("Доминирующая частота, Гц - Значение частоты с наибольшей амплитудой "
                        "спектра в частотном диапазоне ритма (пиковая амплитуда)")},
        {QStringLiteral("avg"), QStringLiteral("Среднее, мкВ -  Среднее значение спектра")},
        // The first letters of "Cумма" and "Aмплитуда" are Latin, as the sheet has always had them.
        {QStringLiteral("sum"),
         QStringLiteral("Сумма, мкВ - Cумма всех значений спектра в частотном диапазоне ритма")},
        {QStringLiteral("amp"),
         QStringLiteral("Амплитуда, мкВ - Aмплитуда сигнала (средневзвешенная) в частотном "
                        "диапазоне ритма")},
        {QStringLiteral("ampMax"),
         QStringLiteral("Макс. амплитуда, мкВ - Наибольшее значение амплитуды сигнала в "
                        "частотном диапазоне ритма")},
    };
    return texts;
}

// The definitions list "avg" before "sum", unlike the columns.
const QStringList DefinitionIndexOrder = {
    QStringLiteral("PI"),  QStringLiteral("P"),   QStringLiteral("SP"),
    QStringLiteral("%"),   QStringLiteral("dom"), QStringLiteral("avg"),
    QStringLiteral("sum"), QStringLiteral("amp"), QStringLiteral("ampMax")};

void padTo(QList<QVariant>& row, qsizetype length)
{
    // A row that already has the length is left alone, which lets data() call this for every
    // block.
    while (row.size() < length)
        row.append(QString());
}

} // namespace

QString SpectralReportFile::MarkOf(const QStringList& channelNames)
{
    // The order of the tests decides for mixed files: one with both "ECG" and "O1" counts as ECG.
    // Names must match exactly, including case.
    if (channelNames.contains(Ecg))
        return Ecg;
    if (channelNames.contains(Emg))
        return Emg;
    if (channelNames.contains(QStringLiteral("O1")) || channelNames.contains(QStringLiteral("Fp1")))
        return Eeg;
    return QString();
}

QStringList SpectralReportWorkbook::periodColumns(bool betweenAnnotations)
{
    // The "c" of "Начало, c" is Latin, as the sheet has always had it.
    QStringList columns{QStringLiteral("Начало, c"), QStringLiteral("Конец, с"),
                        QStringLiteral("Длительность, с")};
    // data() puts the period name first in its rows under the same condition; the two must agree
    // or every value shifts by one column.
    if (betweenAnnotations)
        columns.prepend(QStringLiteral("Название"));
    return columns;
}

QString SpectralReportWorkbook::equipment(const EDFReader* reader)
{
    if (!reader)
        return QString();
    // The field pointer leads into this local header, so the header has to live until the text has
    // been built from it.
    const edf_hdr_struct header = reader->edfHeader();
    const char* field = header.equipment;
    // The field may fill all 80 characters without a closing zero, so the length is bounded
    // instead of read up to a terminator.
    return QString::fromLatin1(field, qsizetype(strnlen(field, 80))).trimmed();
}

XlsxTable SpectralReportWorkbook::data(const QList<SpectralReportFile>& files,
                                       const QList<ReportPeriod>& periods,
                                       bool betweenAnnotations,
                                       const RecordSpectralExportSettings& settings,
                                       const QStringList& zmdColumns)
{
    QList<QVariant> header;
    for (const QString& column : periodColumns(betweenAnnotations))
        header.append(column);
    const qsizetype periodColumnCount = header.size();
    // Chosen once for all files, so the header and the value rows use the same list for every EEG
    // block.
    const QStringList chosen = SpectralSideValues::chosenZmdColumns(settings, zmdColumns);

    // The columns of one file. An empty eeg pointer marks an ECG block, which has a single heart
    // rate column fed from peaks.
    struct Block
    {
        EDFReader* reader = nullptr;
        QList<double> peaks;
        std::unique_ptr<SpectralEegValues> eeg;
    };
    std::vector<Block> blocks;
    QList<QVariant> patients;
    QList<QVariant> equipments;
    for (const SpectralReportFile& file : files) {
        Block block;
        block.reader = file.reader;
        // An ECG file gets its column even without a reader; patient and equipment are then blank.
        // An EEG file without a reader is left out.
        if (file.mark == SpectralReportFile::Ecg) {
            header.append(QCoreApplication::translate("RecordSpectralExportDialog",
                                                      "ЧСС, уд./мин"));
            // The peaks of the whole record are read once here, and each period later picks its
            // own from them.
            block.peaks = SpectralSideValues::readRPeaks(file.path);
        } else if (file.mark == SpectralReportFile::Eeg && file.reader) {
            block.eeg = std::make_unique<SpectralEegValues>(settings, file.reader);
            for (const QString& key : block.eeg->columnKeys())
                header.append(key);
            // The artefact search covers the whole file and has to come before the first
            // periodValues call in the row loop below.
            block.eeg->prepare();
            for (const QString& column : chosen)
                header.append(column);
        } else {
            // A file left out adds neither titles nor a block, so the later blocks still line up
            // with the header.
            continue;
        }
        // The patient's name goes above the first column of the block. With 4 period columns, an
        // ECG block and then an EEG block of 20 columns, the first name is cell 5 and the second
        // cell 6, and the row is then filled up to 25. The block's titles must already be in the
        // header for that last step.
        padTo(patients, periodColumnCount);
        patients.append(file.reader ? file.reader->patientInfo().patientName : QString());
        padTo(patients, header.size());
        padTo(equipments, periodColumnCount);
        equipments.append(equipment(file.reader));
        padTo(equipments, header.size());
        // The block is moved because it owns its EEG values and cannot be copied.
        blocks.push_back(std::move(block));
    }

    XlsxTable rows{patients, equipments, header};
    const int decimals = settings.getDecimals();
    for (const ReportPeriod& period : periods) {
        QList<QVariant> row;
        if (betweenAnnotations)
            row.append(period.name);
        // Period times are written in seconds as they are; the decimals setting applies to the
        // measured values only.
        row << period.start << period.end << period.end - period.start;
        for (const Block& block : blocks) {
            // The rounding that periodValues and zmdValues do themselves is done here for the
            // heart rate.
            if (!block.eeg) {
                row.append(roundToDecimals(SpectralSideValues::heartRate(block.peaks, period),
                                           decimals));
                continue;
            }
            for (double value : block.eeg->periodValues(period, decimals))
                row.append(value);
            // These follow the rhythm values, as their titles follow the rhythm titles in the
            // header.
            for (double value :
                 SpectralSideValues::zmdValues(block.reader, period, chosen, decimals))
                row.append(value);
        }
        rows.append(row);
    }
    return rows;
}

XlsxTable SpectralReportWorkbook::definitions(const RecordSpectralExportSettings& settings)
{
    XlsxTable rows{{QStringLiteral("Ритмы:")}};
    // Rhythms are listed in column order. Both headings are written even when nothing below them
    // is enabled.
    for (const QString& symbol : settings.enabledRhythms())
        rows.append({symbol, definitionTexts().value(symbol)});
    rows.append({QString()});
    rows.append({QStringLiteral("ЭЭГ индексы:")});
    const QStringList enabled = settings.enabledIndexes();
    // Walking the fixed order and testing each code gives the order of this sheet, which the
    // enabled list alone would not.
    for (const QString& code : DefinitionIndexOrder) {
        if (enabled.contains(code))
            rows.append({code, definitionTexts().value(code)});
    }
    return rows;
}

XlsxNamedTables SpectralReportWorkbook::build(const QList<SpectralReportFile>& files,
                                              const QList<ReportPeriod>& periods,
                                              bool betweenAnnotations,
                                              const RecordSpectralExportSettings& settings,
                                              const QStringList& zmdColumns)
{
    return {{DataSheet, data(files, periods, betweenAnnotations, settings, zmdColumns)},
            {DefinitionsSheet, definitions(settings)}};
}
