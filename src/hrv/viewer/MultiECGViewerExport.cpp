// The two RR exports of the multi ECG viewer: the analysis of every selected segment (with a
// summary part when more than one segment is shown) as a workbook or a CSV text, and every RR
// interval of the selected segments as one workbook.

#include "core/app/AppHelper.h"
#include "files/export/XLSXHelper.h"
#include "files/export/XlsxWorkbook.h"
#include "files/offline/EDFDataProvider.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/viewer/MultiECGViewer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QSaveFile>
#include <QTableWidget>

namespace {

// Both strings go into every CSV part, the table, the segments and the definitions, so the whole
// text shares one delimiter and one line ending.
const QString Separator = QStringLiteral(";");
const QString LineEnd = QStringLiteral("\r\n");
// The band block of a segment's sheet starts two rows below this row, in this column.
constexpr int SegmentBandRow = 32;
constexpr int SegmentBandColumn = 4;

// Looks the key up in the "Generic" translation context. Qt returns the key itself when no
// translation is loaded, so a missing entry shows up as its raw key in the export.
QString generic(const QString& text)
{
    return QCoreApplication::translate("Generic", text.toUtf8().constData());
}

// Builds the translation key from the band's name: a band called "LF" looks up
// "HumanLFDescription". Renaming a band therefore also needs a matching translation entry.
QString bandDescription(const QString& band)
{
    return generic(QStringLiteral("Human") + band + QStringLiteral("Description"));
}

QString minimumLabel(const QString& band)
{
    return QStringLiteral("[") + band + QStringLiteral("min]");
}

QString maximumLabel(const QString& band)
{
    return QStringLiteral("[") + band + QStringLiteral("max]");
}

// The order matters to the callers: exportRR takes the last entry to mean CSV, and exportAllRR
// offers just the first one because it can write nothing but a workbook.
QStringList spreadsheetFilters()
{
    return {MultiECGViewer::tr("Spreadsheet") + QStringLiteral(" (*.xlsx)"),
            MultiECGViewer::tr("CSV") + QStringLiteral(" (*.csv)")};
}

} // namespace

// Needs a non-empty experiment list, since the proposed name comes from its first and last
// records; both exports return early on an empty list before calling this.
QString MultiECGViewer::chooseExportFile(const QStringList& filters, const QString& suffix,
                                         QString* chosen)
{
    QString chosenFilter = filters.first();
    QString remembered = QStringLiteral("XLSX");
    // The slot fills in a local variable through the reference, so it has to run synchronously, by
    // a direct connection, before the next line reads it.
    emit pickExportFormat(remembered);
    if (!remembered.isEmpty()) {
        for (const QString& filter : filters) {
            // A case-sensitive search for the remembered text inside each filter. When none
            // matches, the first filter set above stays preselected.
            if (filter.contains(remembered)) {
                chosenFilter = filter;
                break;
            }
        }
    }
    QString proposed = list.first()->recordPath();
    if (list.size() > 1)
        proposed += QLatin1Char('-') + QFileInfo(list.last()->recordPath()).fileName();
    // Runs after the names are joined so that both extensions go: "/data/a.edf" and "b.edf" with
    // the suffix "-RR" become "/data/a-b-RR".
    proposed.remove(QStringLiteral(".edf"));
    proposed += suffix;
    const QString path = HrvFileDialog::saveFileName(nullptr, tr("Save RR-intervals"), proposed,
                                                     filters.join(QStringLiteral(";;")),
                                                     &chosenFilter);
    emit updateLastExportFormat(chosenFilter);
    if (chosen)
        *chosen = chosenFilter;
    return path;
}

void MultiECGViewer::exportRR()
{
    qDebug() << "Export" << list.size();
    if (list.isEmpty())
        return;
    const QStringList filters = spreadsheetFilters();
    QString filter;
    const QString path = chooseExportFile(filters, QStringLiteral("-RR"), &filter);
    // An empty path means the dialog was cancelled. The filter is compared with the same list that
    // was offered, so the file's kind follows the filter and not the extension typed.
    if (!path.isEmpty())
        writeRR(path, filter == filters.last());
}

void MultiECGViewer::exportAllRR()
{
    qDebug() << "Export" << list.size();
    if (list.isEmpty())
        return;
    const QString path =
        chooseExportFile({spreadsheetFilters().first()}, QStringLiteral("-RR-ALL"));
    if (!path.isEmpty())
        writeAllRR(path);
}

// An experiment without an entry in the selection yields an empty list, so it adds nothing to an
// export.
QList<int> MultiECGViewer::exportedSegments(Experiment* experiment) const
{
    // A segment the experiment does not have would export the first window under its name.
    QList<int> segments;
    for (int index : selected.value(experiment)) {
        if (index >= 0 && index < experiment->segments().size())
            segments.append(index);
    }
    return segments;
}

bool MultiECGViewer::hasValidProvider(Experiment* experiment) const
{
    return experiment->dataProvider() && experiment->dataProvider()->isValid();
}

void MultiECGViewer::warnInvalid(Experiment* experiment) const
{
    AppHelper::warningMessage(tr("Something wrong with") + QStringLiteral(":\n\"")
                                  + experiment->recordPath() + QLatin1Char('"'),
                              QString(), QMessageBox::Warning);
}

// Two experiments give true even if only one segment is selected between them; a single experiment
// needs at least two selected segments.
bool MultiECGViewer::showsOverall() const
{
    int count = 0;
    for (Experiment* experiment : list)
        count += int(selected.value(experiment).size());
    return list.size() > 1 || count > 1;
}

void MultiECGViewer::warnCannotSave(const QString& path)
{
    AppHelper::warningMessage(tr("Cannot save file") + QStringLiteral(" '") + path
                                  + QLatin1Char('\''),
                              QString(), QMessageBox::Warning);
}

bool MultiECGViewer::saveWorkbook(XlsxWorkbook& workbook, const QString& path) const
{
    // Writing leaves a later sheet current, so the first one is selected again to be the sheet a
    // reader sees on opening the file.
    if (workbook.sheetCount() > 0)
        workbook.selectSheet(workbook.sheetNames().first());
    // A workbook without sheets counts as a failure and is never handed to saveAs. This is how
    // writeAllRR ends when no segment could be written.
    if (workbook.sheetCount() == 0 || !workbook.saveAs(path)) {
        warnCannotSave(path);
        return false;
    }
    HrvFileDialog::openWithDesktop(path);
    return true;
}

// Puts the parts in a fixed order: the summary table if shown, then one part per segment, then for
// a workbook the definitions sheet. CSV is collected in one string and reaches the disk only at
// the end, so a failure leaves no half-written text.
bool MultiECGViewer::writeRR(const QString& path, bool csv)
{
    const HrvBandTable bands = bandList();
    // Also covers an empty experiment list, for which bandList gives an empty table. The
    // definition writers below call list.first() and depend on this return.
    if (bands.isEmpty()) {
        AppHelper::warningMessage(tr("Export error") + QStringLiteral(":\n ")
                                      + tr("No valid experiment"),
                                  QString(), QMessageBox::Warning);
        return false;
    }
    const bool overall = showsOverall();
    QString text;
    XlsxWorkbook workbook;
    if (overall) {
        if (csv) {
            text += tr("Overall") + LineEnd
                    + XLSXHelper::tableToCSVString(table, true, Separator, LineEnd) + LineEnd;
            writeBandDefinitionsCsv(text);
        } else {
            // The helper sets lastRow through the pointer, and the band block is placed relative
            // to it, so the table has to be written first.
            int lastRow = 0;
            XLSXHelper::tableToXLSX(&workbook, table, tr("Overall"), true, &lastRow);
            writeBandDefinitionsXlsx(&workbook, lastRow, 1);
        }
    }
    SorvikaCommon::ExportListNameFormat format = HrvOptions::ExportList_Name_DateTime;
    emit pickListNameExportFormat(format);
    forEachExportedSegment([&](Experiment* experiment) {
        if (csv) {
            text += experiment->toCsvText(Separator, LineEnd) + LineEnd;
            // With a summary the definitions were already written after the table. Without one
            // there is at most one segment, so they still appear only once.
            if (!overall)
                writeBandDefinitionsCsv(text);
        } else {
            experiment->writeXlsxSheet(&workbook, format);
            // The write calls name no sheet, so this has to follow writeXlsxSheet directly, while
            // that segment's sheet is the current one.
            writeBandDefinitionsXlsx(&workbook, SegmentBandRow, SegmentBandColumn);
        }
    });
    if (!csv) {
        writeDefinitionsSheet(&workbook);
        return saveWorkbook(workbook, path);
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so an existing
    // export survives a failed write.
    QSaveFile file(path);
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding of translated text. The checks short-circuit, so commit runs only after both writes
    // succeeded.
    if (!file.open(QIODevice::WriteOnly) || file.write("\xEF\xBB\xBF", 3) != 3
        || file.write(text.toUtf8()) < 0 || !file.commit()) {
        warnCannotSave(path);
        return false;
    }
    HrvFileDialog::openWithDesktop(path);
    return true;
}

bool MultiECGViewer::writeAllRR(const QString& path)
{
    XlsxWorkbook workbook;
    forEachExportedSegment(
        [&workbook](Experiment* experiment) { experiment->writeRRDataSheet(&workbook); });
    return saveWorkbook(workbook, path);
}

// The callback gets no index: it reads the experiment's current segment, which is set and
// recalculated just before the call. The experiment is left on its last exported segment
// afterwards.
void MultiECGViewer::forEachExportedSegment(const std::function<void(Experiment*)>& write)
{
    const SorvikaCommon::DimensionRR dimension = pickedDimension();
    // The experiments in the order they are shown, each segment in the order it was chosen.
    for (Experiment* experiment : std::as_const(list)) {
        // One unreadable record costs a warning and its own segments; the remaining experiments
        // are still exported.
        if (!hasValidProvider(experiment)) {
            warnInvalid(experiment);
            continue;
        }
        for (int index : exportedSegments(experiment)) {
            experiment->setCurrentSegment(index);
            experiment->recalculate(dimension);
            write(experiment);
        }
    }
}

void MultiECGViewer::writeBandDefinitionsCsv(QString& text) const
{
    const QString unit = generic(QStringLiteral("Hz"));
    text += LineEnd;
    // One line per band with seven fields: lower label, value, unit, upper label, value, unit,
    // description. Numbers keep six significant digits and a decimal point in any locale, which
    // cannot clash with the semicolon separator.
    for (const HrvBand& band : bandList())
        text += minimumLabel(band.first) + Separator + QString::number(band.second.x(), 'g', 6)
                + Separator + unit + Separator + maximumLabel(band.first) + Separator
                + QString::number(band.second.y(), 'g', 6) + Separator + unit + Separator
                + bandDescription(band.first) + LineEnd;
    text += LineEnd + LineEnd;
    // The index names and descriptions are taken from the first experiment and stand for all the
    // others.
    for (const HrvStatRow& row : list.first()->stats())
        text += row.name + Separator + row.fileDescription + LineEnd;
    text += LineEnd;
}

// Each band takes two rows, minimum above maximum, and three columns: label, value, unit. Called
// with row 32 and column 4, the first band fills rows 34 and 35 in columns 4 to 6, the second rows
// 36 and 37.
void MultiECGViewer::writeBandDefinitionsXlsx(XlsxWorkbook* workbook, int row, int column) const
{
    const QString unit = generic(QStringLiteral("Hz"));
    row += 2;
    for (const HrvBand& band :
         bandList()) {
        workbook->write(row, column, minimumLabel(band.first));
        workbook->write(row, column + 1, band.second.x());
        workbook->write(row, column + 2, unit);
        workbook->write(row + 1, column, maximumLabel(band.first));
        workbook->write(row + 1, column + 1, band.second.y());
        workbook->write(row + 1, column + 2, unit);
        row += 2;
    }
}

// The indices and the bands share one running row counter, so the bands follow directly below the
// last index. Widths are fitted last, once all the text is in place.
void MultiECGViewer::writeDefinitionsSheet(XlsxWorkbook* workbook) const
{
    workbook->addSheet(tr("Definitions"));
    int row = 1;
    for (const HrvStatRow& stat : list.first()->stats()) {
        workbook->write(row, 1, stat.name);
        workbook->write(row, 2, stat.fileDescription);
        ++row;
    }
    for (const HrvBand& band :
         bandList()) {
        workbook->write(row, 1, minimumLabel(band.first) + QStringLiteral(", ")
                                    + maximumLabel(band.first));
        workbook->write(row, 2, bandDescription(band.first));
        ++row;
    }
    workbook->autosizeColumnWidth();
}

HrvBandTable MultiECGViewer::bandList() const
{
    return list.isEmpty() ? HrvBandTable()
                          : SorvikaCommon::Instance()->bandTable(list.first()->getECGTemplate());
}
