/*
 * Shows record files as a table with check boxes and writes the selected ones into one table file.
 * setFiles reads the files into rows, proposes a path and calls rebuildTable, which makes the
 * widgets and ends in checkExportButton; that method runs again after a change of path or
 * selection. performExport hands the exportable rows to RecordTableExport. The last folder and
 * filter live in the studio settings, which may be absent, so their uses have a fallback.
 */
#include "viewer/export/DataExportWidget.h"

#include "core/app/AppHelper.h"
#include "core/files/FileUtilities.h"
#include "frame/studio/AbstractStudioModel.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "viewer/export/FileExportData.h"
#include "viewer/export/RecordTableExport.h"
#include "viewer/record/RecordShell.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/properties/IntSpinBox.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// Null without a model, and also when the model's settings are of another type; callers have to
// check for it.
AbstractStudioSettings* studioSettings()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    return model ? qobject_cast<AbstractStudioSettings*>(model->settings()) : nullptr;
}

const QString PathStyle = QStringLiteral("text-align: left; padding: 0; ");

} // namespace

DataExportWidget::DataExportWidget(QWidget* parent)
    : QWidget(parent), boxConnections(QStringLiteral("DataExportWidget boxes"))
{
    setMinimumSize(640, 480);

    auto* searchButton = new QPushButton();
    searchButton->setFixedSize(24, 24);
    searchButton->setIconSize(QSize(20, 20));
    searchButton->setFlat(true);
    searchButton->setCursor(Qt::PointingHandCursor);
    StyleHelper::SetButtonIcon(searchButton, QStringLiteral(":/icons/search.svg"),
                               QStringLiteral("#FFF"));
    searchButton->setToolTip(tr("Choose export path"));
    searchButton->setAccessibleName(searchButton->toolTip());
    connect(searchButton, &QPushButton::clicked, this, &DataExportWidget::chooseExportPath);

    pathButton = new QPushButton();
    pathButton->setFlat(true);
    pathButton->setCursor(Qt::PointingHandCursor);
    pathButton->setContentsMargins(0, 0, 0, 0);
    connect(pathButton, &QPushButton::clicked, this, &DataExportWidget::chooseExportPath);

    auto* settingsButton =
        new MenuButton(StyleHelper::ColoredIcon(QStringLiteral(":/icons/settings.svg"),
                                                QStringLiteral("#FFF")));
    settingsButton->setToolTip(tr("Export settings"));
    settingsButton->setAccessibleName(settingsButton->toolTip());
    if (AbstractStudioSettings* settings = studioSettings()) {
        auto* editor = new PropertyListControl(settings, QStringLiteral("7.Export"),
                                               PropertyListControl::ViewSingleCategory);
        editor->setContentsMargins(8, 8, 8, 8);
        settingsButton->addWidgetToMenu(editor);
    }

    auto* top = new QHBoxLayout();
    top->addWidget(searchButton);
    top->addWidget(pathButton, 100, Qt::AlignLeft);
    top->addWidget(settingsButton);

    auto* tableHolder = new QWidget();
    grid = new QGridLayout(tableHolder);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* viewer = new NScrollViewer(Qt::Vertical);
    viewer->add(tableHolder);

    exportButton = new QPushButton(generic("Export"));
    exportButton->setCursor(Qt::PointingHandCursor);
    exportButton->setStyleSheet(QStringLiteral("QPushButton:!disabled { background: #3C0; } "));
    connect(exportButton, &QPushButton::clicked, this, &DataExportWidget::performExport);
    rateBox = new IntSpinBox();
    rateBox->setRange(10, 5000);
    rateBox->setSuffix(QLatin1Char(' ') + generic("Hz"));
    auto* bottom = new QHBoxLayout();
    bottom->addWidget(exportButton);
    bottom->addStretch(100);
    auto* rateLabel = new QLabel(generic("Sampling rate"));
    rateLabel->setBuddy(rateBox);
    bottom->addWidget(rateLabel);
    bottom->addWidget(rateBox);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(viewer, 100);
    layout->addLayout(bottom);

    // Comes last, as it fills the grid and sets rateBox, pathButton and exportButton, which must
    // exist by then.
    rebuildTable();
}

DataExportWidget::~DataExportWidget()
{
    boxConnections.clear();
}

// Folder and experiment name without an ending: setFiles adds one, and the dialog gets it bare
// when there is no path yet. A remembered folder that has since vanished gives way to the
// documents folder.
QString DataExportWidget::defaultExportPath() const
{
    AbstractStudioSettings* settings = studioSettings();
    QString folder = settings ? settings->getLastDataExportPath() : QString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return FileUtilities::FolderSlash(folder) + experimentName;
}

void DataExportWidget::setFiles(QString expName, QStringList paths)
{
    experimentName = expName;
    qDeleteAll(files);
    files.clear();
    highestRate = 0;
    for (const QString& file : std::as_const(paths)) {
        // A file that Read gives no row for is left out without a message. The rows get this
        // widget as parent, yet setFiles deletes the old ones itself, or they would pile up until
        // the widget goes.
        if (FileExportData* row = FileExportData::Read(file, this)) {
            files.append(row);
            highestRate = std::max(highestRate, row->samplingRate);
        }
    }
    AbstractStudioSettings* settings = studioSettings();
    // With "TXT (*.txt)" as the last filter the proposal ends in .txt; a filter without that
    // ending, or no settings, gives .csv.
    const bool text = settings
                      && settings->getLastDataExportFilter().contains(QLatin1String(".txt"),
                                                                      Qt::CaseInsensitive);
    path = defaultExportPath() + (text ? QStringLiteral(".txt") : QStringLiteral(".csv"));
    // The path is only proposed, so performExport asks before it replaces a file there.
    pickedInDialog = false;
    rebuildTable();
}

void DataExportWidget::rebuildTable()
{
    // The toggled handlers hold pointers to rows that setFiles has already deleted, while the old
    // boxes live on until the event loop gets to deleteLater. So the connections are cleared
    // before anything else.
    boxConnections.clear();
    for (QWidget* widget : std::as_const(tableWidgets)) {
        widget->hide();
        grid->removeWidget(widget);
        widget->deleteLater();
    }
    tableWidgets.clear();

    if (files.isEmpty()) {
        auto* empty = new QLabel(tr("No files for export"));
        grid->addWidget(empty, 0, 0, 1, 4, Qt::AlignCenter);
        tableWidgets.append(empty);
    }
    const QString grey = QStringLiteral("color: #999");
    for (int row = 0; row < files.size(); ++row) {
        FileExportData* data = files[row];
        auto* box = new QCheckBox();
        box->setObjectName(QStringLiteral("exportFileCheckBox"));
        box->setChecked(data->selected);
        box->setAccessibleName(data->name);
        boxConnections << connect(box, &QCheckBox::toggled, this, [this, data](bool on) {
            // The choice is stored in the row, not in the box, since rebuildTable makes the boxes
            // anew.
            data->selected = on;
            checkExportButton();
        });
        auto* name = new QLabel(data->name);
        auto* channels = new QLabel(QString::number(data->channelNames.size())
                                    + QLatin1Char(' ') + tr("ch"));
        channels->setStyleSheet(grey);
        auto* rate = new QLabel(QString::number(data->samplingRate, 'f', 0) + QLatin1Char(' ')
                                + generic("Hz"));
        rate->setStyleSheet(grey);
        grid->addWidget(box, row, 0);
        grid->addWidget(name, row, 1);
        grid->addWidget(channels, row, 2);
        grid->addWidget(rate, row, 3);
        tableWidgets << box << name << channels << rate;
    }
    grid->setColumnStretch(1, 100);
    // A new list of files replaces the rate the user has set with the highest of its own; toggling
    // a box does not come through here and leaves the rate alone. The fraction is cut off: 256.7
    // gives 256.
    rateBox->setValue(int(highestRate));
    checkExportButton();
}

// An export needs two things: a path, and at least one row that reports itself exportable. Without
// a path, the path button asks for one in grey.
void DataExportWidget::checkExportButton()
{
    if (path.isEmpty()) {
        pathButton->setText(QStringLiteral("← ") + tr("Choose export path"));
        pathButton->setStyleSheet(PathStyle + QStringLiteral("color: #999"));
        exportButton->setEnabled(false);
        return;
    }
    // A button reads "&" as the mark of its shortcut key; the path shows as it is written.
    pathButton->setText(QString(path).replace(QLatin1Char('&'), QLatin1String("&&")));
    pathButton->setStyleSheet(PathStyle);
    exportButton->setEnabled(std::any_of(files.cbegin(), files.cend(),
                                         [](const FileExportData* row) {
                                             return row->exportable();
                                         }));
}

void DataExportWidget::chooseExportPath()
{
    const QStringList filters = {tr("CSV (*.csv)"), tr("TXT (*.txt)")};
    AbstractStudioSettings* settings = studioSettings();
    const QString last = settings ? settings->getLastDataExportFilter() : QString();
    RecordShell::SaveRequest request;
    request.caption = generic("Export");
    request.proposal = path.isEmpty() ? defaultExportPath() : path;
    request.filters = filters.join(QStringLiteral(";;"));
    // The filter is remembered by its translated text, so one stored under another language may
    // not be in the list; the choice then falls back to CSV.
    request.selectedFilter = filters.contains(last) ? last : filters.first();
    const QString chosen = RecordShell::chooseSavePath(this, request);
    if (!chosen.isEmpty()) {
        // Cancelling the dialog keeps the old path and pickedInDialog as they were. A picked path
        // lets performExport skip its question about an existing file.
        path = chosen;
        pickedInDialog = true;
        if (settings)
            settings->setLastDataExportFilter(request.selectedFilter);
    }
    checkExportButton();
}

// Each check that fails returns before anything is written and leaves path and selection as they
// are. Pending number input is settled first, as rateBox is read further down.
void DataExportWidget::performExport()
{
    // The table is written at the rate the user sees, never at one a refusal left behind.
    if (!NumberEntry::settle(this))
        return;
    if (path.isEmpty()) {
        AppHelper::warningMessage(tr("Empty export filename"), QString(), QMessageBox::Warning);
        return;
    }
    QList<const FileExportData*> chosen;
    for (const FileExportData* row : std::as_const(files)) {
        if (row->exportable())
            chosen.append(row);
    }
    if (chosen.isEmpty()) {
        AppHelper::warningMessage(tr("No files for export"), QString(), QMessageBox::Warning);
        return;
    }
    if (QFileInfo::exists(path) && !pickedInDialog
        && !AppHelper::confirmDialog(tr("File exists"), tr("Replace existing file?"),
                                     QMessageBox::Information))
        return;

    AbstractStudioSettings* settings = studioSettings();
    // Bicubic unless the settings name Bilinear, so also without settings.
    const auto interpolation = settings
                                       && settings->getExportDataInterpolation()
                                              == AbstractStudioSettings::Bilinear
                                   ? RecordTableExport::Interpolation::Bilinear
                                   : RecordTableExport::Interpolation::Bicubic;
    RecordTableExport table(chosen, rateBox->value(), interpolation);
    table.setRecordSeconds(recordSeconds);
    // After a failed write pickedInDialog keeps its value, so another press on Export tries the
    // same path under the same terms; the folder is not remembered and closing is not emitted.
    if (!table.write(path)) {
        AppHelper::warningMessage(tr("Cannot save file") + QStringLiteral("\r\n") + path
                                      + QStringLiteral("\r\n") + table.errorString(),
                                  QString(), QMessageBox::Warning);
        return;
    }
    if (settings) {
        // The folder is remembered only after a successful write, while chooseExportPath stores
        // the filter as soon as a path is picked.
        const QString folder = QFileInfo(path).absolutePath();
        if (folder != settings->getLastDataExportPath())
            settings->setLastDataExportPath(folder);
    }
    RecordShell::afterExport(path);
    // The pick is used up: if the widget stays open, the next export finds the file just written
    // and asks before replacing it.
    pickedInDialog = false;
    if (!settings || settings->getCloseExportDialogOnSuccess())
        emit closing();
}
