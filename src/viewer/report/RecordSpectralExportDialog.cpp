/*
 * Collects what a spectral report needs from the files, previews its analysis periods and writes
 * the workbook. The constructor builds the widgets and connects the settings before it loads the
 * sources, and loading ends by computing the periods. That computation runs again whenever the
 * glue gap, the period mode or the window length changes, and it also fills the preview and
 * enables the button. The export then uses the stored periods as they stand. File paths, marks and
 * readers are parallel lists, joined by index when the report's file list is made.
 */
#include "viewer/report/RecordSpectralExportDialog.h"

#include "core/app/AppHelper.h"
#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"
#include "files/export/XLSXHelper.h"
#include "viewer/record/RecordAnnotations.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/record/RecordShell.h"
#include "viewer/record/RhythmTableText.h"
#include "viewer/report/RecordSpectralExportSettings.h"
#include "viewer/report/SpectralEegValues.h"
#include "viewer/report/SpectralPeriods.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// The index columns a rhythm table offers are those without any of these in their names:
// the per-channel rhythms, powers and qualities and the threshold columns are left out.
const QStringList NoIndexColumnParts = {
    QStringLiteral("timestamp"),      QStringLiteral("alpha_"),   QStringLiteral("beta_"),
    QStringLiteral("gamma_"),         QStringLiteral("delta_"),   QStringLiteral("theta_"),
    QStringLiteral("spectrum_power"), QStringLiteral("_thr_min"), QStringLiteral("_thr_max"),
    QStringLiteral("smr1"),           QStringLiteral("beta1"),    QStringLiteral("theta1"),
    QStringLiteral("Q_")};

// The names of the usual index columns, so that their check boxes read in the person's
// language.
[[maybe_unused]] const char* const IndexNames[] = {
    QT_TRANSLATE_NOOP("Generic", "meditation"), QT_TRANSLATE_NOOP("Generic", "concentration"),
    QT_TRANSLATE_NOOP("Generic", "attention"), QT_TRANSLATE_NOOP("Generic", "smr")};

} // namespace

RecordSpectralExportDialog::RecordSpectralExportDialog(QString settingsFolder,
                                                       QStringList fileList, QWidget* parent)
    : QDialog(parent),
      settings(std::make_unique<RecordSpectralExportSettings>(
          FileUtilities::FolderSlash(settingsFolder) + RecordSpectralExportSettings::FileName))
{
    // Stored values are loaded before the editor is built and before any signal is connected, so
    // loading them triggers no recalculation here.
    settings->reload();

    settingsEditor = new PropertyListControl(settings.get(), QString(),
                                             PropertyListControl::ViewAll);
    settingsEditor->setMinimumSize(320, 500);

    zmdPanelWidget = new QWidget();
    zmdLayout = new QVBoxLayout(zmdPanelWidget);
    zmdLayout->setContentsMargins(0, 8, 0, 0);
    auto* heading = new QLabel(generic("4. ZMD values"));
    heading->setObjectName(QStringLiteral("propertyCategoryLabel"));
    heading->setStyleSheet(QStringLiteral("font-weight: bold"));
    zmdLayout->addWidget(heading);
    // The panel goes into the editor's own grid; the row count is the index of the first row past
    // the existing ones, so it lands below the generated settings and spans both columns.
    QGridLayout* grid = settingsEditor->getLayout();
    grid->addWidget(zmdPanelWidget, grid->rowCount(), 0, 1, 2, Qt::AlignTop);

    periodLabel = new QLabel();
    periodLabel->setMinimumWidth(300);
    auto* periodViewer = new NScrollViewer(Qt::Vertical);
    periodViewer->add(periodLabel);

    createButton = new QPushButton(generic("Create"));
    createButton->setObjectName(QStringLiteral("positive"));
    connect(createButton, &QPushButton::clicked, this, &RecordSpectralExportDialog::exportReport);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(settingsEditor);
    auto* side = new QVBoxLayout();
    side->setContentsMargins(0, 0, 0, 0);
    side->addWidget(periodViewer, 100);
    side->addWidget(createButton, 0, Qt::AlignRight);
    layout->addLayout(side, 50);

    RecordSpectralExportSettings* s = settings.get();
    connect(s, &RecordSpectralExportSettings::changedAnnotationIntervalGlueMs, this,
            &RecordSpectralExportDialog::reduceAnns);
    connect(s, &RecordSpectralExportSettings::changedBetweenAnnotations, this,
            &RecordSpectralExportDialog::reduceAnns);
    connect(s, &RecordSpectralExportSettings::changedDataWindowSeconds, this,
            &RecordSpectralExportDialog::reduceAnns);
    // The signal's value goes straight to the panel's visibility. It tells only of changes, which
    // is why the constructor also sets the initial visibility itself at the end.
    connect(s, &RecordSpectralExportSettings::changedExportZMDValues, zmdPanelWidget,
            &QWidget::setVisible);

    // Needs the panel layout, the period label and the button, since it adds check boxes and ends
    // by refreshing the preview.
    loadSources(fileList);
    zmdPanelWidget->setVisible(settings->getExportZMDValues());
}

// Defined here, where the settings class is complete; the header only declares it, and the unique
// pointer needs the full type to delete it.
RecordSpectralExportDialog::~RecordSpectralExportDialog() = default;

void RecordSpectralExportDialog::loadSources(const QStringList& fileList)
{
    files = fileList;
    for (const QString& path : fileList) {
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(path, ReaderKey);
        const bool opened = reader->open();
        // Added even for a file that did not open, as is its reader below, so that both lists keep
        // the same indices as the file list.
        marks.append(SpectralReportFile::MarkOf(reader->getChannelNames()));
        // A file that cannot be read has no length to count.
        if (opened)
            duration = SpectralPeriods::mergeDuration(duration, reader->getSeconds());
        // The first readable file with annotations left after filtering supplies them for the
        // whole report; those of later files are not merged in.
        if (opened && annotations.isEmpty())
            annotations = RecordAnnotations::withoutSyncMarks(reader->getAnnotations());
        // Moved only after the last use of the local lease. Keeping it in the member holds the
        // reader for as long as the dialog lives.
        readers.push_back(std::move(reader));

        QStringList lines;
        // Once one table has yielded index columns, the tables of later files are not read. A
        // table that yields none leaves the list empty, so the next file gets its turn.
        if (!zmdColumns.isEmpty()
            || !RhythmTableText::readLines(RecordFiles::rhythmTable(path), &lines))
            continue;
        // Only the first line, with the column names, is used here.
        for (const QString& cell :
             TextHelper::splitAndTrim(lines.value(0), QStringLiteral(";"))) {
            if (!TextHelper::stringContainsListItem(cell, NoIndexColumnParts, Qt::CaseSensitive))
                zmdColumns.append(cell);
        }
        const QStringList chosen = settings->zmdIndexEntries();
        for (const QString& column : std::as_const(zmdColumns)) {
            auto* box = new QCheckBox(QCoreApplication::translate("Generic",
                                                                  column.toUtf8().constData()));
            box->setChecked(TextHelper::stringContainsListItem(column, chosen,
                                                               Qt::CaseInsensitive));
            // Connected after the initial check state is set, so that filling the panel does not
            // write the settings back.
            connect(box, &QCheckBox::toggled, this,
                    [this, column](bool checked) { toggleZMDIndex(column, checked); });
            zmdLayout->addWidget(box);
            zmdBoxes.append(box);
        }
    }
    // Runs even when nothing could be loaded, so the preview then says that there are no periods
    // and the button is disabled.
    reduceAnns();
}

void RecordSpectralExportDialog::setRecordSeconds(double seconds)
{
    // The length can only shrink: with 120 seconds loaded, 117.5 is taken, while 130, 0 or a
    // negative value changes nothing.
    if (seconds <= 0 || duration <= seconds)
        return;
    // Fixed windows are cut from this length, so the periods must be computed again.
    duration = seconds;
    reduceAnns();
}

void RecordSpectralExportDialog::toggleZMDIndex(const QString& column, bool checked)
{
    QStringList entries = settings->zmdIndexEntries();
    // The settings are written only if the list really changes; checking a column already listed,
    // or unchecking one that is not, returns early.
    if (checked && !entries.contains(column))
        entries.append(column);
    else if (!checked && entries.contains(column))
        entries.removeOne(column);
    else
        return;
    settings->setZMDIndexes(entries.join(QLatin1Char(';')));
}

QStringList RecordSpectralExportDialog::columnKeys(const QStringList& channelNames) const
{
    return SpectralEegValues::columnKeys(channelNames, *settings);
}

QList<SpectralReportFile> RecordSpectralExportDialog::reportFiles() const
{
    QList<SpectralReportFile> list;
    // The readers are handed over as plain pointers while their leases stay in the dialog, so the
    // returned list must not outlive it.
    for (size_t i = 0; i < readers.size(); ++i)
        list.append({files.value(int(i)), marks.value(int(i)), readers[i].get()});
    return list;
}

void RecordSpectralExportDialog::reduceAnns()
{
    periods.clear();
    // Starts from the full annotations, not from the last glued result, so that lowering the gap
    // brings back entries a larger gap had removed.
    gluedAnnotations = reduceAnnotations(annotations, settings->getAnnotationIntervalGlueMs());
    betweenAnnotations = settings->getBetweenAnnotations();
    // The two modes use different inputs: annotations alone bound the periods in the first, while
    // the second divides the duration by the window length and ignores annotations.
    periods = betweenAnnotations
                  ? SpectralPeriods::betweenAnnotations(gluedAnnotations)
                  : SpectralPeriods::fixedWindows(duration, settings->getDataWindowSeconds());

    const QString accent = StyleHelper::ThemeValue(QStringLiteral("--n-accent"),
                                                   QStringLiteral("#0CF"));
    QString html = QStringLiteral("<table cellspacing=0 cellpadding=2>");
    if (periods.isEmpty()) {
        html += QStringLiteral("<tr><td colspan=4 style=\"color: #777\">")
                + tr("Current settings for current file<br>give no periods for analysis")
                + QStringLiteral("</td></tr>");
    } else {
        html += QStringLiteral("<tr><td colspan=4 style=\"font-weight: bold\">") + tr("Периодов")
                + QStringLiteral(": ") + QString::number(periods.size())
                + QStringLiteral("</td></tr>");
        // Both markers are filled by one call below, so a percent sign in the first text cannot be
        // mistaken for the second marker.
        const QString time = QStringLiteral("<td style=\"color: %1\">%2</td>");
        for (const ReportPeriod& period : std::as_const(periods)) {
            // The label renders this as rich text, so the period name is escaped; a "<" in it
            // would otherwise be read as markup.
            html += QStringLiteral("<tr>")
                    + time.arg(accent, TextHelper::TimeToText(period.start, true))
                    + QStringLiteral("<td>→</td>")
                    + time.arg(accent, TextHelper::TimeToText(period.end, true))
                    + QStringLiteral("<td> ") + period.name.toHtmlEscaped()
                    + QStringLiteral("</td></tr>");
        }
    }
    html += QStringLiteral("</table>");
    periodLabel->setText(html);
    // This state is also what the export checks after settling number entries, so it must be
    // refreshed with every new set of periods.
    createButton->setEnabled(!periods.isEmpty());
}

void RecordSpectralExportDialog::exportReport()
{
    // The report is made of the settings the user sees; the periods follow a number taken
    // here, and may then be none.
    if (!NumberEntry::settle(this) || !createButton->isEnabled())
        return;
    RecordShell::SaveRequest request;
    // Proposes the folder of the first file, or the bare file name when the dialog has no files.
    request.proposal = files.isEmpty()
                           ? DefaultFileName
                           : FileUtilities::FolderSlash(QFileInfo(files.first()).absolutePath())
                                 + DefaultFileName;
    request.filters = QStringLiteral("*.xlsx");
    const QString path = RecordShell::chooseSavePath(this, request);
    // An empty path means that the person cancelled, so nothing is built or written.
    if (path.isEmpty())
        return;
    const XlsxNamedTables sheets = SpectralReportWorkbook::build(
        reportFiles(), periods, betweenAnnotations, *settings, zmdColumns);
    // A failed write is reported and ends the export, so the workbook is opened only after it was
    // written.
    if (!XLSXHelper::dataToXLSX(sheets, path)) {
        AppHelper::warningMessage(tr("The spectral report could not be written to %1.").arg(path),
                                  QString(), QMessageBox::Warning);
        return;
    }
    RecordShell::openFile(path);
}
