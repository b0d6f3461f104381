/*
 * Shows the selected records, one with its video, overlays and times, several as a table with a
 * row for each, and exports either table as XLSX. setFiles drives it: release lets go of the
 * former record, showOne or showMany reads the files beside the experiment files and sets the
 * report's name, and then the widgets of that case are made visible. The tables hold translated
 * titles, so exportTable saves a copy in which reportCopy has put the fixed ones back.
 */
#include "tracking/viewer/QuendorRecordViewer.h"

#include "core/app/AppHelper.h"
#include "core/files/FileUtilities.h"
#include "core/language/LanguageContext.h"
#include "core/settings/AbstractSettings.h"
#include "core/settings/NTSettings.h"
#include "files/export/FileNames.h"
#include "files/export/XLSXHelper.h"
#include "frame/studio/AbstractStudioModel.h"
#include "tracking/files/TrackRecordFile.h"
#include "tracking/maze/QuendorStats.h"
#include "tracking/playback/OverlayedVideoWidget.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The report's texts are fixed: reports are compared whatever language the program shows.
// The tables on screen show them in the program's language.
const char* const TitleContext = "QuendorRecordViewer";
// QT_TRANSLATE_NOOP marks a text for translation but leaves it unchanged; shownTitle translates it
// at run time, which needs the same context name.
const char* const TimeRowTitle = QT_TRANSLATE_NOOP("QuendorRecordViewer", "Время, c");
const char* const IndicatorTitle = QT_TRANSLATE_NOOP("QuendorRecordViewer", "Показатель");
// The order is that of the cells fillStatsRow writes, the total and then zones 0 to 3; a title
// moved here alone would stand over another column's numbers.
const char* const ZoneTitles[] = {QT_TRANSLATE_NOOP("QuendorRecordViewer", "Общая"),
                                  QT_TRANSLATE_NOOP("QuendorRecordViewer", "Верхняя левая"),
                                  QT_TRANSLATE_NOOP("QuendorRecordViewer", "Верхняя правая"),
                                  QT_TRANSLATE_NOOP("QuendorRecordViewer", "Нижняя левая"),
                                  QT_TRANSLATE_NOOP("QuendorRecordViewer", "Нижняя правая")};
// Counts the zones without the total, so it is one less than the entries of ZoneTitles.
constexpr int ZoneCount = 4;
// The share of the time the tracker did not find the animal, after the zones.
const char* const NotFoundTitle = QT_TRANSLATE_NOOP("QuendorRecordViewer", "Не найдено, %");
const char* const SheetName = "Data";

QString shownTitle(const char* title)
{
    return QCoreApplication::translate(TitleContext, title);
}

// Gives six headers: the total, four zones and the share not found. Both tables take their column
// count from this list.
QStringList zoneHeaders()
{
    QStringList headers;
    for (const char* title : ZoneTitles)
        headers << shownTitle(title);
    headers << shownTitle(NotFoundTitle);
    return headers;
}

// The table with the fixed titles in place of the shown ones, as a report keeps them.
std::unique_ptr<QTableWidget> reportCopy(const QTableWidget* table)
{
    if (!table)
        return nullptr;
    // Maps each title as shown on screen back to its fixed text.
    QHash<QString, QString> fixed;
    for (const char* title : ZoneTitles)
        fixed.insert(shownTitle(title), QString::fromUtf8(title));
    for (const char* title : {TimeRowTitle, IndicatorTitle, NotFoundTitle})
        fixed.insert(shownTitle(title), QString::fromUtf8(title));
    auto copy = std::make_unique<QTableWidget>(table->rowCount(), table->columnCount());
    auto take = [&fixed](const QTableWidgetItem* item) -> QTableWidgetItem* {
        if (!item)
            return nullptr;
        // An item can belong to one table only, so the copy gets a clone, which it then owns.
        QTableWidgetItem* kept = item->clone();
        // A text that is not in the map, such as a number, is its own default and stays as shown.
        kept->setText(fixed.value(item->text(), item->text()));
        return kept;
    };
    for (int column = 0; column < table->columnCount(); ++column)
        copy->setHorizontalHeaderItem(column, take(table->horizontalHeaderItem(column)));
    for (int row = 0; row < table->rowCount(); ++row) {
        copy->setVerticalHeaderItem(row, take(table->verticalHeaderItem(row)));
        for (int column = 0; column < table->columnCount(); ++column)
            copy->setItem(row, column, take(table->item(row, column)));
    }
    return copy;
}

// A report is named after its record folder, the name its date and time give it.
QString recordName(const QString& file)
{
    // The file's own name plays no part: /records/run7/points gives run7.
    return QFileInfo(file).absoluteDir().dirName();
}

// Several records: the first's and the last's names and, for more than two, how many
// there are and a mark of all of them, so that two selections with the same first and
// last record get reports of their own.
QString selectionName(const QStringList& pointFiles)
{
    if (pointFiles.isEmpty())
        return QString();
    // Two records give run1-run2. Three give run1-run3 followed by the count 3 and six hex digits
    // in brackets.
    QString name =
        recordName(pointFiles.first()) + QLatin1Char('-') + recordName(pointFiles.last());
    if (pointFiles.size() > 2) {
        QStringList paths;
        // Full paths are hashed, not folder names, so folders of the same name in different places
        // give different marks. The order of the selection counts too.
        for (const QString& file : pointFiles)
            paths << QFileInfo(file).absoluteFilePath();
        const QByteArray mark =
            QCryptographicHash::hash(paths.join(QLatin1Char('\n')).toUtf8(),
                                     QCryptographicHash::Sha1)
                .toHex()
                .left(6);
        name += QStringLiteral(" (%1, %2)").arg(pointFiles.size()).arg(QString::fromLatin1(mark));
    }
    return FileNames::SafeComponent(name, QStringLiteral("records"));
}

// One chooser for all viewers, created empty at the first call. The reference lets
// setSavePathChooser replace it and exportTable call it.
QuendorRecordViewer::SavePathChooser& installedChooser()
{
    static QuendorRecordViewer::SavePathChooser chooser;
    return chooser;
}

// Shared in the same way as the chooser; while it is empty, exportTable opens the saved file
// itself.
QuendorRecordViewer::FileOpener& installedOpener()
{
    static QuendorRecordViewer::FileOpener opener;
    return opener;
}

QPushButton* exportButton(QWidget* parent)
{
    auto* button = new QPushButton(QCoreApplication::translate("Generic", "Export"), parent);
    button->setCursor(Qt::PointingHandCursor);
    StyleHelper::SetButtonIcon(button, QStringLiteral(":/icons/excel.svg"), QStringLiteral("#FFF"));
    return button;
}

}

QuendorRecordViewer::QuendorRecordViewer(QWidget* parent, AbstractSettings* settingsObject)
    : QWidget(parent), settings(settingsObject)
{
    // The studio model's settings stand in when none are passed. There may be none at all, and
    // then no option editor is built and the overlay options stay at Shadow.
    if (!settings && AbstractStudioModel::instance())
        settings = AbstractStudioModel::instance()->settings();
    // Has to follow the choice of settings, which decides whether there is an option editor, and
    // precede the use of video, which it creates.
    build();
    // The default comes first, because applyOverlaySetting replaces it only when the setting holds
    // a value.
    video->setOverlayOptions(OverlayedVideoWidget::Shadow);
    applyOverlaySetting();
    if (settings)
        connections << connect(settings.data(), &AbstractSettings::propertyChanged, this,
                               [this](const QString& name) {
                                   if (name == QLatin1String(OverlaySetting))
                                       applyOverlaySetting();
                               });
    // An empty selection hides both tables, the video and the buttons until records are chosen.
    setFiles({});
}

QuendorRecordViewer::~QuendorRecordViewer()
{
    // Cut first, so that no setting change or click is handled while the viewer is taken down.
    connections.clear();
    release();
}

void QuendorRecordViewer::setSavePathChooser(SavePathChooser chooser)
{
    installedChooser() = std::move(chooser);
}

void QuendorRecordViewer::setFileOpener(FileOpener opener)
{
    installedOpener() = std::move(opener);
}

void QuendorRecordViewer::build()
{
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout();
    selection = new QLabel(this);
    selection->hide();
    top->addWidget(selection);
    top->addStretch(100);
    if (settings) {
        // Left null without settings, which is why setFiles tests it before use.
        optionEditor = new PropertyListControl(settings.data(), QLatin1String(OverlaySetting),
                                               PropertyListControl::ViewSingleProperty, this);
        top->addWidget(optionEditor);
    }
    report = exportButton(this);
    report->setObjectName(QStringLiteral("report"));
    // The path is worked out at the click, since the report's name changes with the selection.
    connections << connect(report, &QPushButton::clicked, this,
                           [this] { exportTable(single, reportPath()); });
    top->addWidget(report);
    layout->addLayout(top);

    video = new OverlayedVideoWidget(this);
    layout->addWidget(video, 100);
    single = new QTableWidget(this);
    single->setAccessibleName(tr("Statistics of the record"));
    layout->addWidget(single, 30);

    multiReport = exportButton(this);
    multiReport->setObjectName(QStringLiteral("multiReport"));
    connections << connect(multiReport, &QPushButton::clicked, this,
                           [this] { exportTable(multi, multiReportPath()); });
    layout->addWidget(multiReport, 0, Qt::AlignRight);
    multi = new QTableWidget(this);
    multi->setAccessibleName(tr("Statistics of the selected records"));
    layout->addWidget(multi, 30);
}

void QuendorRecordViewer::applyOverlaySetting()
{
    if (!settings)
        return;
    const QVariant value = settings->getValue(QLatin1String(OverlaySetting));
    // An invalid value would convert to 0 and replace the options in use, so it is skipped.
    if (value.isValid())
        video->setOverlayOptions(value.toInt());
}

void QuendorRecordViewer::release()
{
    // The overlays let go of the file first: the point loader may be reading it.
    if (video)
        video->setRecordFile(nullptr);
    if (frameFile) {
        frameFile->close();
        frameFile.reset();
    }
    if (stats) {
        // The object goes when the event loop next runs, but the pointer is cleared at once, so a
        // second release finds nothing to do.
        stats->deleteLater();
        stats = nullptr;
    }
}

QString QuendorRecordViewer::companion(const QString& experimentFile, const char* name)
{
    // Beside the experiment file, whatever it was renamed to.
    return FileUtilities::FolderSlash(QFileInfo(experimentFile).absolutePath())
           + QString::fromLatin1(name);
}

QString QuendorRecordViewer::documentsFolder()
{
    return FileUtilities::FolderSlash(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

// The name is the one showOne or showMany set last, so the proposed path follows the selection.
QString QuendorRecordViewer::reportPath() const
{
    return documentsFolder() + QStringLiteral("Report ") + nameOfReport + QStringLiteral(".xlsx");
}

QString QuendorRecordViewer::multiReportPath() const
{
    return documentsFolder() + QStringLiteral("MultiReport ") + nameOfReport
           + QStringLiteral(".xlsx");
}

void QuendorRecordViewer::setFiles(QStringList experimentFiles)
{
    // Comes before any loading and for an empty selection too, so that the former record's file is
    // closed and its overlays are detached in every case.
    release();
    qDebug() << "SEL" << experimentFiles;
    selection->setText(experimentFiles.join(QStringLiteral("<br>")));
    if (experimentFiles.size() == 1)
        showOne(experimentFiles.first());
    else if (experimentFiles.size() > 1)
        showMany(experimentFiles);

    // Both are false for an empty selection, so everything below is hidden.
    const bool one = experimentFiles.size() == 1;
    const bool many = experimentFiles.size() > 1;
    for (QWidget* widget : {static_cast<QWidget*>(report), static_cast<QWidget*>(single),
                            static_cast<QWidget*>(video)})
        widget->setVisible(one);
    if (optionEditor)
        optionEditor->setVisible(one);
    multi->setVisible(many);
    multiReport->setVisible(many);
}

void QuendorRecordViewer::showOne(const QString& experimentFile)
{
    nameOfReport = FileNames::SafeComponent(recordName(experimentFile),
                                            QFileInfo(experimentFile).completeBaseName());
    video->load(companion(experimentFile, VideoFileName));
    const QString trackPath = companion(experimentFile, TrackFileName);
    // Without a track file the overlays keep the null that release gave them, and the video plays
    // alone.
    if (QFileInfo::exists(trackPath)) {
        frameFile = std::make_unique<TrackRecordFile>(trackPath, true);
        qDebug() << "It tracks" << trackPath << frameFile->count();
        video->setRecordFile(frameFile.get());
    }
    video->show();

    // A record without points shows no times rather than those of the record before.
    single->clear();
    single->setRowCount(0);
    const QString pointPath = companion(experimentFile, PointFileName);
    if (!QFileInfo::exists(pointPath))
        return;
    stats = new QuendorStats(pointPath);
    stats->calc(0, -1);
    // The counts are set before labels and cells, because the table takes these only for columns
    // and rows it has.
    single->setColumnCount(int(zoneHeaders().size()));
    single->setRowCount(1);
    single->setHorizontalHeaderLabels(zoneHeaders());
    single->setVerticalHeaderLabels({shownTitle(TimeRowTitle)});
    fillStatsRow(single, stats, 0, 0);
    // Zone names are longer than a default column.
    single->resizeColumnsToContents();
}

void QuendorRecordViewer::showMany(const QStringList& experimentFiles)
{
    QStringList pointFiles;
    for (const QString& file : experimentFiles) {
        const QString points = companion(file, PointFileName);
        // A record without a point file gets no row, so the table may be shorter than the
        // selection. Row labels and the report's name come from this filtered list as well.
        if (QFileInfo::exists(points))
            pointFiles << points;
    }
    multi->clear();
    // One column more than for a single record: column 0 names the indicator, so the numbers start
    // at column 1.
    multi->setColumnCount(int(zoneHeaders().size()) + 1);
    multi->setHorizontalHeaderLabels(QStringList{shownTitle(IndicatorTitle)} + zoneHeaders());
    multi->setRowCount(int(pointFiles.size()));
    QStringList folders;
    for (int row = 0; row < pointFiles.size(); ++row) {
        // Needed for this row only, as the table keeps the finished texts; showOne holds its
        // statistics until release.
        QuendorStats rowStats(pointFiles[row]);
        rowStats.calc(0, -1);
        folders << QFileInfo(pointFiles[row]).dir().dirName();
        multi->setItem(row, 0, new QTableWidgetItem(shownTitle(TimeRowTitle)));
        fillStatsRow(multi, &rowStats, row, 1);
    }
    multi->setVerticalHeaderLabels(folders);
    multi->resizeColumnsToContents();
    // Empty when no selected record has a point file.
    nameOfReport = selectionName(pointFiles);
}

void QuendorRecordViewer::fillStatsRow(QTableWidget* table, QuendorStats* stats, int row,
                                       int column)
{
    if (!table || !stats)
        return;
    // Written as the interface language writes numbers; a report reads either sign.
    auto seconds = [](qint64 ms) {
        // Milliseconds become seconds with two decimals: 12340 is shown as 12.34, or 12,34 where
        // the language writes a comma.
        return LanguageContext::decimalText(double(ms) / 1000.0, 'f', 2);
    };
    // Six cells are filled from the start column on: the total, the four zones, then the share not
    // found. With column 1 they take columns 1 to 6, so the table has to be wide enough
    // beforehand.
    table->setItem(row, column, new QTableWidgetItem(seconds(stats->totalMs)));
    for (int zone = 0; zone < ZoneCount; ++zone)
        table->setItem(row, column + 1 + zone,
                       new QTableWidgetItem(seconds(stats->zoneMs.value(zone, 0))));
    table->setItem(row, column + 1 + ZoneCount,
                   new QTableWidgetItem(
                       LanguageContext::decimalText(stats->notFoundPercent(), 'f', 2)));
}

bool QuendorRecordViewer::exportTable(QTableWidget* table, const QString& proposedPath)
{
    const QString caption = QStringLiteral("XLSX");
    const QString filter = QStringLiteral("XLSX (*.xlsx);;");
    // An installed chooser takes the place of the file dialog and gets the same caption, proposal
    // and filter.
    const QString path =
        installedChooser()
            ? installedChooser()(this, caption, proposedPath, filter)
            : QFileDialog::getSaveFileName(this, caption, proposedPath, filter);
    // An empty path means the choice was cancelled, so the method ends without a warning.
    if (path.isEmpty())
        return false;
    // The temporary copy lives until this whole condition is evaluated, which covers the save; the
    // table on screen keeps its translated titles.
    if (!XLSXHelper::saveTableToXLSX(reportCopy(table).get(), path,
                                     QString::fromLatin1(SheetName), true)) {
        AppHelper::warningMessage(
            QCoreApplication::translate("Generic", "Cannot save to") + QStringLiteral(": ")
            + path);
        return false;
    }
    // A save reported as done is still checked on disk, so that no absent file is opened.
    if (!QFileInfo::exists(path))
        return false;
    if (installedOpener())
        installedOpener()(path);
    else
        AppHelper::openExplorer(path);
    return true;
}
