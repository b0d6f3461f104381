// The record page's file operations: its menu, the file information of a signal file,
// the title of a source, copies of record files, the zip archive and the ways into the
// spreadsheet export and both reports.

#include "viewer/page/PageViewRecord.h"

#include "core/app/AppHelper.h"
#include "core/files/FileUtilities.h"
#include "core/files/ZipArchive.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/export/FileNames.h"
#include "files/export/XLSXHelper.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/studio/AbstractStudioModel.h"
#include "viewer/export/DataExportWidget.h"
#include "viewer/export/RecordReport.h"
#include "viewer/record/RecordAnnotations.h"
#include "viewer/record/RecordFileInfo.h"
#include "viewer/record/RecordFiles.h"
#include "viewer/record/RecordShell.h"
#include "viewer/report/RecordSpectralExportDialog.h"
#include "viewer/scene/RecordScenePanel.h"
#include "widgets/accessibility/ActivatableRowsAccessible.h"
#include "widgets/properties/IntSpinBox.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/theme/StyleHelper.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Looks the text up in the "Generic" translation context instead of the page's own, which tr()
// uses. A text without a translation there comes back as it was passed in.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

QIcon menuIcon(const QString& path)
{
    return StyleHelper::ColoredIcon(path, QStringLiteral("#FFF"), QStringLiteral("#303030"));
}

const QString ReportIcon = QStringLiteral(":/resources/icons/file-report.svg");

// Where the reports end: the record's Duration when its description has one, so the zeros
// that fill the last data record of its files are no samples; else the page's length.
double recordEndSeconds(const ExperimentInfo* experiment, double pageSeconds)
{
    // Without an experiment, as for a file opened alone, the recorded length counts as 0 and the
    // page's length is used.
    const double recorded = experiment ? experiment->getDuration() : 0.0;
    if (recorded <= 0)
        return pageSeconds;
    // The shorter of the two wins: 3590 s recorded on a page of 3600 s ends at 3590, and 4000 s
    // recorded on the same page ends at 3600. A page length of 0 or less sets no limit, or the end
    // would fall to 0.
    return pageSeconds > 0 ? std::min(recorded, pageSeconds) : recorded;
}
const QString DownloadIcon = QStringLiteral(":/icons/download.svg");

// Copies in chunks, so a long recording never sits in memory; the target is replaced
// only by a complete copy.
bool copyFile(const QString& from, const QString& to, QString* error)
{
    // On failure the reason is written to error, which must not be null; on success error is left
    // as it was.
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Cannot open file" << from;
        *error = source.errorString();
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in the target's place in commit(), so every
    // return before that leaves an existing target as it was.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "Cannot open file for writing" << to;
        *error = target.errorString();
        return false;
    }
    // The buffer holds 1 MiB and is left unfilled, because only the bytes that read() reports are
    // written from it.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    // A file of 2.5 MiB takes three rounds of 1, 1 and 0.5 MiB, and then read() returns 0. A read
    // error returns -1 and ends the loop in the same way, so the two are told apart only by the
    // check of source.error() below.
    for (qint64 got; (got = source.read(chunk.data(), chunk.size())) > 0;) {
        if (target.write(chunk.constData(), got) != got) {
            *error = target.errorString();
            target.cancelWriting();
            return false;
        }
    }
    // Without this check, a source that fails halfway would look like one that has ended, and
    // commit() would put a cut-off copy in the target's place.
    if (source.error() != QFileDevice::NoError) {
        *error = source.errorString();
        target.cancelWriting();
        return false;
    }
    // Buffered data may reach the disk only here, so a full disk can still show up at this point,
    // after every write() has succeeded.
    if (!target.commit()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

// The annotations of the file information as rows of one list view: a row is painted as it
// scrolls into view, so a day of marks opens as fast as a few. A row is named by its time on
// the accessibility bus and reads its text as its description.
class FileInfoAnnotations : public QAbstractListModel
{
public:
    static constexpr int MeasuredMarks = 1000;
    // Caps the minimum width that view() asks for, not the width itself: the layout may still make
    // the list wider.
    static constexpr int MaximumListWidth = 500;
    // Gives the mark's time as a number of milliseconds, for moving the page to it; TimeTextRole
    // gives the same time as the text that the delegate paints.
    static constexpr int TimeRole = Qt::UserRole;
    static constexpr int TimeTextRole = Qt::UserRole + 1;

    // Builds the list with its model and delegate. The marks must not be empty, since the width is
    // worked out from the last key; showFileInfo checks this before the call.
    static QListView* view(const QMap<qint64, QString>& marks, QWidget* parent);

    // keys() and values() of a QMap both come in ascending key order, so the same row number in
    // times and texts belongs to one mark. The model keeps its own lists because the dialog
    // outlives the map it was built from.
    explicit FileInfoAnnotations(const QMap<qint64, QString>& marks, QObject* parent)
        : QAbstractListModel(parent), times(marks.keys()), texts(marks.values())
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A valid parent is a row of the list, and rows have no children; only the invisible root
        // has rows.
        return parent.isValid() ? 0 : int(times.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= times.size())
            return {};
        const qint64 ms = times.at(index.row());
        const QString& text = texts.at(index.row());
        switch (role) {
        case Qt::DisplayRole:
            return timeText(ms) + QLatin1Char(' ') + text;
        case Qt::ToolTipRole:
        case Qt::AccessibleDescriptionRole:
            return text;
        case Qt::AccessibleTextRole:
            // The class has no Q_OBJECT of its own, so a plain tr() would search the context of a
            // Qt base class. The text is therefore looked up under PageViewRecord.
            return PageViewRecord::tr("Annotation at %1").arg(timeText(ms));
        case TimeRole:
            return ms;
        case TimeTextRole:
            return timeText(ms);
        default:
            return {};
        }
    }

private:
    // Dividing by 1000.0 and not by 1000 keeps the fraction of a second: 1500 ms is passed on as
    // 1.5, not as 1.
    static QString timeText(qint64 ms) { return TextHelper::TimeToText(ms / 1000.0, true); }

    QList<qint64> times;
    QStringList texts;
};

// A row: its time in the accent colour, then its text as it stands, shortened with "…" where
// the list is narrower (the tip holds it whole).
class FileInfoAnnotationDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int Padding = 4;

    // Paints in two passes: the style draws the row's background and selection, then the time and
    // the text are drawn over it in their own colours.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem row = option;
        initStyleOption(&row, index);
        // initStyleOption has filled in the display text, time and all. If it stayed, the style
        // would draw it in one colour beneath the two texts below.
        row.text.clear();
        const QWidget* widget = row.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &row, painter, widget);
        const QString time = index.data(FileInfoAnnotations::TimeTextRole).toString();
        const QString text = index.data(Qt::AccessibleDescriptionRole).toString();
        const QRect area = row.rect.adjusted(Padding, 0, -Padding, 0);
        // The text starts after the time and one space, and gets what is left of the row: with an
        // area of 300 pixels and a shift of 70, it is shortened to fit 230.
        const int shift = row.fontMetrics.horizontalAdvance(time + QLatin1Char(' '));
        // The view uses one painter for its rows, so the font and pen set here are put back by
        // restore() before the next row is drawn.
        painter->save();
        painter->setFont(row.font);
        painter->setPen(AccentColour);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, time);
        painter->setPen(row.palette.color(row.state & QStyle::State_Selected
                                              ? QPalette::HighlightedText
                                              : QPalette::Text));
        painter->drawText(area.adjusted(shift, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          row.fontMetrics.elidedText(text, Qt::ElideRight, area.width() - shift));
        painter->restore();
    }

    // Measures the display text, which is the time, a space and the mark's text, as paint() lays
    // them out. With uniform item sizes the first row's answer serves for the whole list.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QFontMetrics& metrics = option.fontMetrics;
        return {metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * Padding,
                metrics.height() + 2 * Padding};
    }

private:
    static inline const QColor AccentColour{0x00, 0xCC, 0xFF};
};

QListView* FileInfoAnnotations::view(const QMap<qint64, QString>& marks, QWidget* parent)
{
    auto* list = new QListView(parent);
    // A row is picked from the accessibility bus as by Enter.
    ActivatableRowsAccessible::Mark(list);
    // The model and the delegate are children of the list and go with it; a view does not take
    // ownership of either by itself.
    list->setModel(new FileInfoAnnotations(marks, list));
    list->setItemDelegate(new FileInfoAnnotationDelegate(list));
    // Every row has the first row's height: the list is laid out without asking each row.
    list->setUniformItemSizes(true);
    // No sideways scrolling is needed, because the delegate shortens a text that does not fit.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setCursor(Qt::PointingHandCursor);
    // Wide enough for the first marks' texts (a day of them would take long to measure),
    // within the width the header's column keeps to.
    const QFontMetrics metrics = list->fontMetrics();
    int widest = 0;
    int measured = 0;
    for (auto it = marks.cbegin(); it != marks.cend() && measured < MeasuredMarks; ++it, ++measured)
        widest = std::max(widest, metrics.horizontalAdvance(it.value()));
    // The last key is the latest time, and its text stands for the widest one. lastKey() must not
    // be called on an empty map.
    const int time = metrics.horizontalAdvance(TextHelper::TimeToText(marks.lastKey() / 1000.0,
                                                                      true)
                                               + QLatin1Char(' '));
    // Room is added for the padding, the frame and a vertical scroll bar, so the bar does not cut
    // into the texts. With a time of 60, a text of 300, 8 of padding, 2 of frame and a bar of 16
    // pixels, the minimum is 386; a text of 900 gives 500.
    list->setMinimumWidth(std::min(MaximumListWidth,
                                   time + widest + 2 * FileInfoAnnotationDelegate::Padding
                                       + 2 * list->frameWidth()
                                       + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    return list;
}

} // namespace

QStringList PageViewRecord::downloadFileList() const
{
    // The loop below goes over a fresh exportFileList() and not over this list, because appending
    // to a list while iterating over it would invalidate the iterators. Annotation files thus
    // follow all the exported files, and media files come last.
    QStringList files = exportFileList();
    // A recording's marks its data records had no room for go with it.
    for (const QString& file : exportFileList()) {
        const QString aside = EdfAnnotationFile::CompanionOf(file);
        if (!aside.isEmpty())
            files << aside;
    }
    return files + mediaFiles;
}

// Returns false only when there is no menu to fill. A page without a file on disk gives true and
// adds nothing.
bool PageViewRecord::fillMenu(QMenu* menu)
{
    if (!menu)
        return false;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return true;
    connect(menu->addAction(menuIcon(QStringLiteral(":/resources/icons/folder_search.svg")),
                            generic("Show containing folder")),
            &QAction::triggered, this, [this] { RecordShell::showInFolder(path); });
    // The reports and the spreadsheet are made from signals, so a record that has only media files
    // gets no entries for them.
    if (!signalFiles.isEmpty()) {
        connect(menu->addAction(menuIcon(ReportIcon), tr("Отчёт")), &QAction::triggered, this,
                &PageViewRecord::generateReport);
        connect(menu->addAction(menuIcon(QStringLiteral(":/resources/icons/file-table.svg")),
                                generic("Export to spreadsheet")),
                &QAction::triggered, this, &PageViewRecord::exportData);
        connect(menu->addAction(menuIcon(ReportIcon), tr("Отчёт по спектральным показателям")),
                &QAction::triggered, this, &PageViewRecord::exportSpectralReport);
    }
    menu->addSeparator();
    const QStringList downloads = downloadFileList();
    // Several files go into a submenu with the zip archive offered below it. A single file gets
    // one direct entry, and with none there is no download entry at all.
    if (downloads.size() > 1) {
        QMenu* submenu = menu->addMenu(menuIcon(DownloadIcon), generic("Download file"));
        for (const QString& file : downloads)
            addDownloadAction(submenu, file);
        menu->addSeparator();
        connect(menu->addAction(generic("Download all as .zip")), &QAction::triggered, this,
                &PageViewRecord::zipRecord);
        menu->addSeparator();
    } else if (downloads.size() == 1) {
        addDownloadAction(menu, downloads.first(), generic("Download file"),
                          menuIcon(DownloadIcon));
        menu->addSeparator();
    }
    // This can follow another separator directly; by default QMenu shows neighbouring separators
    // as one and hides those at the end of a menu.
    menu->addSeparator();
    StyleHelper::ShowIconsInMenu(menu);
    return true;
}

// The name proposed for saving has its extension in lower case: NIGHT.01.EDF becomes NIGHT.01.edf.
// The text given by the caller replaces only the label of the entry, which is that name otherwise.
// An icon left null is chosen by the kind of file.
QAction* PageViewRecord::addDownloadAction(QMenu* menu, QString file, QString text, QIcon icon)
{
    const QFileInfo info(file);
    const QString name = info.completeBaseName() + QLatin1Char('.') + info.suffix().toLower();
    if (icon.isNull()) {
        if (RecordFiles::isVideo(file))
            icon = menuIcon(QStringLiteral(":/icons/filmstrip.svg"));
        else if (RecordFiles::isImage(file))
            icon = menuIcon(QStringLiteral(":/icons/image.svg"));
        else
            icon = menuIcon(QStringLiteral(":/icons/file-export.svg"));
    }
    QAction* action = menu->addAction(icon, text.isEmpty() ? name : text);
    // The name and the file are captured by value, because the action is triggered long after this
    // method has returned.
    connect(action, &QAction::triggered, this, [this, name, file] { downloadFile(name, file); });
    return action;
}

// Returns true only when everything that belongs to the file has been copied. A cancelled dialog
// gives false without a message; a refused or failed copy gives false with one.
bool PageViewRecord::downloadFile(QString name, QString file)
{
    RecordShell::SaveRequest request;
    request.caption = generic("Save");
    // The extension stays whole however long the record's name is.
    const QFileInfo named(name);
    const QString extension =
        named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix();
    // The length of the extension is passed in UTF-8 bytes with its dot, so 4 for ".edf". If no
    // name comes back, the next line falls back on the file's own base name.
    const QString proposal = exportName(named.completeBaseName(), extension.toUtf8().size());
    request.proposal = (proposal.isEmpty() ? named.completeBaseName() : proposal) + extension;
    request.filters = generic("File") + QStringLiteral(" (*.") + QFileInfo(file).suffix()
                      + QLatin1Char(')');
    const QString target = RecordShell::chooseSavePath(this, request);
    if (target.isEmpty())
        return false;
    // A recording saved under another name keeps the marks of its annotation file, beside
    // it under the copy's name. The file it replaces takes its own annotation file along;
    // another file of that name is not overwritten, and then nothing is copied.
    const QString aside = EdfAnnotationFile::CompanionOf(file);
    // These are two different questions: the name the copy's annotation file would take, and the
    // annotation file that the recording now at the target already has. The second must be asked
    // before copying, while the old recording is still in place.
    const QString targetAside = EdfAnnotationFile::NameFor(target);
    const QString replacedAside = EdfAnnotationFile::CompanionOf(target);
    // Saving over a recording whose own annotation file has exactly this name is allowed, since
    // both are replaced together. If the name is taken by a file that does not belong to the
    // target, the copy is refused before anything is written.
    if (!aside.isEmpty() && QFileInfo::exists(targetAside) && replacedAside != targetAside) {
        AppHelper::warningMessage(tr("The file %1 could not be copied to %2: its annotations "
                                     "go beside it as %3, and a file of that name is there.")
                                      .arg(file, target, targetAside),
                                  QString(), QMessageBox::Warning);
        return false;
    }
    QString error;
    // The recording goes first and its annotation file only after that succeeds. When the source
    // has no annotation file but the replaced recording had one, the old one is removed, or its
    // marks would be taken for those of the new recording. A failed removal is only logged and the
    // copy still counts as done.
    bool copied = copyFile(file, target, &error);
    if (copied && !aside.isEmpty())
        copied = copyFile(aside, targetAside, &error);
    else if (copied && !replacedAside.isEmpty() && !QFile::remove(replacedAside))
        qDebug().noquote() << "Cannot remove" << replacedAside;
    qDebug().noquote() << "Copying file" << file << target << (copied ? 1 : 0);
    if (!copied)
        AppHelper::warningMessage(tr("The file %1 could not be copied to %2: %3")
                                      .arg(file, target, error),
                                  QString(), QMessageBox::Warning);
    return copied;
}

// Maps each name inside the archive to the file's path on disk. With an experiment the whole
// record folder goes in, hidden files and subfolders included; the target is needed to leave the
// archive itself out.
QMap<QString, QString> PageViewRecord::zipEntries(const QString& target) const
{
    QMap<QString, QString> entries;
    if (!experiment) {
        // A file opened alone lies among other records: only what belongs to it goes in.
        for (const QString& file : downloadFileList())
            entries.insert(QFileInfo(file).fileName(), file);
        return entries;
    }
    // The record's folder is that of its first signal file, or that of the page's path when the
    // record has no signals.
    const QString folder = QFileInfo(signalFiles.isEmpty() ? path : signalFiles.first())
                               .absolutePath();
    const QString skipped = QFileInfo(target).absoluteFilePath();
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links could lead out of the folder; the archive being written is no record file.
        if (info.isSymLink() || info.absoluteFilePath() == skipped
            || info.absoluteFilePath() == skipped + QStringLiteral(".part"))
            continue;
        // Names are relative to the record's folder, so subfolders survive: /data/r1/video/a.mp4
        // in the folder /data/r1 is stored as video/a.mp4. The map sorts by these names, which
        // makes the order in the archive independent of the order in which the folder is listed.
        entries.insert(QDir(folder).relativeFilePath(info.absoluteFilePath()),
                       info.absoluteFilePath());
    }
    return entries;
}

bool PageViewRecord::zipRecord()
{
    RecordShell::SaveRequest request;
    request.caption = tr("Save zip");
    request.proposal = defaultExportName() + QStringLiteral(".zip");
    request.filters = tr("Zip-archive") + QStringLiteral(" (*.zip)");
    const QString target = RecordShell::chooseSavePath(this, request);
    if (target.isEmpty())
        return false;
    ZipWriter zip(target);
    // The folder is listed after the writer has been created, so the unfinished archive may
    // already lie in it; zipEntries() passes over it by name.
    const QMap<QString, QString> entries = zipEntries(target);
    // An archive that did not open skips the loop, and a file that cannot be added ends it.
    // Neither is reported here: the result of close() decides between the message and success.
    for (auto it = entries.cbegin(); zip.isOpen() && it != entries.cend(); ++it) {
        if (!zip.addFile(it.key(), it.value()))
            break;
    }
    if (!zip.close()) {
        AppHelper::warningMessage(tr("The zip archive %1 could not be written: %2")
                                      .arg(target, zip.errorString()),
                                  QString(), QMessageBox::Warning);
        return false;
    }
    return true;
}

void PageViewRecord::exportData()
{
    const QString name = defaultExportName();
    if (name.isEmpty())
        return;
    // The dialog can live on the stack because exec() returns only after it is closed. The widget
    // becomes its child through the layout and is destroyed with it.
    QDialog dialog;
    dialog.setWindowTitle(generic("Export to spreadsheet"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* widget = new DataExportWidget();
    layout->addWidget(widget);
    connect(widget, &DataExportWidget::closing, &dialog, &QDialog::accept);
    // A file opened alone has no description to take a duration from, so 0 is passed.
    widget->setRecordSeconds(experiment ? experiment->getDuration() : 0.0);
    widget->setFiles(name, exportFileList());
    dialog.exec();
}

void PageViewRecord::generateReport()
{
    QDialog dialog;
    dialog.setWindowTitle(generic("Report"));
    auto* layout = new QHBoxLayout(&dialog);
    auto* spin = new IntSpinBox();
    spin->setRange(1, 120);
    spin->setValue(5);
    spin->setSuffix(QLatin1Char(' ') + generic("s"));
    auto* button = new QPushButton(generic("Export report"));
    auto* label = new QLabel(generic("Time constant"));
    label->setBuddy(spin);
    layout->addWidget(label);
    layout->addWidget(spin);
    layout->addWidget(button);
    // The dialog is captured by reference, which holds because clicks arrive only while exec()
    // below is running. It is handed on so that a finished report can close it.
    connect(button, &QPushButton::clicked, this, [this, spin, &dialog] {
        // The report's windows are the time constant the user sees.
        if (NumberEntry::settle(&dialog))
            exportRecordReport(spin->value(), &dialog);
    });
    dialog.exec();
}

// Closes the dialog, if one is given, only after the report has been written. A cancelled file
// choice or a failed write leaves it open, so the user can try again with the same time constant.
void PageViewRecord::exportRecordReport(int timeConstantSeconds, QDialog* dialog)
{
    RecordShell::SaveRequest request;
    request.caption = tr("Save report");
    request.proposal = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                       + QLatin1Char('/') + generic("Report") + QLatin1Char('-')
                       + defaultExportName() + QStringLiteral(".xlsx");
    request.filters = QStringLiteral("XLSX (*.xlsx)");
    const QString target = RecordShell::chooseSavePath(this, request);
    if (target.isEmpty())
        return;
    // Device descriptions come from the scene, which may be missing or not open; the report is
    // then made with empty descriptions. The pointer is only borrowed for the length of this call.
    const RecordScenePanel* panel = scene && scene->isOpen() ? scene.get() : nullptr;
    const auto describe = [panel](const QString& device) {
        return panel ? panel->deviceDescription(device, nullptr) : QString();
    };
    const XlsxTable sheet = RecordReport::sheet(RecordReport::columns(
        recordEndSeconds(experiment, duration), timeConstantSeconds, signalFiles, describe));
    if (!XLSXHelper::dataToXLSX(sheet, target, RecordReport::SheetName)) {
        AppHelper::warningMessage(tr("The report could not be written to %1.").arg(target),
                                  QString(), QMessageBox::Warning);
        return;
    }
    RecordShell::afterExport(target);
    if (dialog)
        dialog->close();
}

void PageViewRecord::exportSpectralReport()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    RecordSpectralExportDialog dialog(model ? model->dataPath() : QString(), signalFiles, this);
    // Both reports take their end from the same function, so they cover the same stretch of the
    // record.
    dialog.setRecordSeconds(recordEndSeconds(experiment, duration));
    dialog.setWindowIcon(menuIcon(ReportIcon));
    dialog.setWindowTitle(tr("Отчёт по спектральным показателям"));
    dialog.exec();
}

// Reads the table and the marks first, then shows them in a dialog where picking a mark moves the
// page to its time. A file that cannot be opened is only logged, and no dialog appears.
void PageViewRecord::showFileInfo(QString file)
{
    QMap<qint64, QString> marks;
    QString table;
    {
        // The lease lasts only to the end of this block, so the reader is not held while the
        // dialog is up. Whatever the dialog needs is copied into the two variables outside it.
        EDFReaderLease reader = EDFReaderDepo::Instance()->lease(file, InfoKey);
        if (!reader->open()) {
            qDebug().noquote() << "READER NOT OPEN" << file;
            return;
        }
        table = RecordFileInfo::html(RecordFileInfo::rows(*reader, file),
                                     StyleHelper::ThemeValue(QStringLiteral("--n-sub-text")));
        marks = reader->getAnnotations();
    }
    // erase() invalidates the iterator it is given and returns the next one, so the loop steps on
    // by itself only when a mark is kept. Filtering comes before the checks for emptiness below: a
    // file with nothing but sync marks gets no list.
    for (auto it = marks.begin(); it != marks.end();)
        it = RecordAnnotations::isSyncMark(it.value()) ? marks.erase(it) : std::next(it);

    // Opened beside the page, not waited for: the menu or the command that asked returns
    // at once, and the dialog keeps the page's window from other input while it is up.
    auto* dialog = new QDialog(this);
    // The method returns while the dialog is still open and keeps no pointer to it, so the dialog
    // deletes itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(generic("File info") + QStringLiteral(": ")
                           + QFileInfo(file).fileName());
    auto* label = new QLabel(table);
    label->setObjectName(QStringLiteral("fileInfoText"));
    label->setTextFormat(Qt::RichText);
    label->setMaximumWidth(500);
    label->setWordWrap(true);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);

    auto* layout = new QHBoxLayout(dialog);
    auto* column = new QVBoxLayout();
    column->addWidget(label);
    // The numbers are stretch factors: with marks, the table and the list share the width 50 to
    // 50; without them the table has it alone.
    layout->addLayout(column, marks.isEmpty() ? 100 : 50);
    if (!marks.isEmpty()) {
        QListView* list = FileInfoAnnotations::view(marks, dialog);
        list->setAccessibleName(tr("Annotations"));
        list->verticalScrollBar()->setAccessibleName(tr("Annotations"));
        const auto pick = [this, dialog](const QModelIndex& index) {
            // A click may also activate the row: the first of the two moves the page.
            if (!index.isValid() || !dialog->isVisible())
                return;
            // The model holds milliseconds and the page is moved in seconds, so a mark at 90500
            // goes to 90.5. accept() then hides the dialog, which is what the check above looks
            // for on a second signal.
            setPos(index.data(FileInfoAnnotations::TimeRole).toLongLong() / 1000.0, true);
            dialog->accept();
        };
        // Both signals are needed: clicked comes from the mouse, while activated also covers the
        // Enter key.
        connect(list, &QAbstractItemView::clicked, dialog, pick);
        connect(list, &QAbstractItemView::activated, dialog, pick);
        layout->addWidget(list, 50);
    }
    dialog->open();
}

// The experiment keeps its sources as text, one per line, with parts divided by "|" and the title
// as the second part. The method rewrites that part in the lines that lead to the file, saves the
// experiment and then loads the page again.
void PageViewRecord::renameSource(QString file)
{
    if (!experiment)
        return;
    const QString folder = experiment->recordFolder();
    // A line may name its file relative to the record's folder, so it is resolved before
    // comparing. The comparison is by exact text, so file must be given in the same resolved form.
    const auto isSourceLine = [&](const QString& line) {
        return ExperimentInfo::ResolveInFolder(folder, line) == file;
    };
    const QStringList lines = experiment->getRecords().split(QLatin1Char('\n'));
    // The field starts with the name the source is listed by.
    QString current;
    for (const QString& line : lines) {
        if (isSourceLine(line))
            current = RecordFiles::entryTitle(line);
    }
    bool ok = false;
    const QString title = RecordShell::askText(this, generic("Set title"),
                                               tr("Name of the source:"), current, &ok);
    // The flag tells a cancelled question from an empty answer, which the title alone could not.
    if (!ok)
        return;
    QStringList changed;
    for (const QString& line : lines) {
        // Empty lines, such as the one split() yields after a final line break, are not carried
        // over into the new text.
        if (line.isEmpty())
            continue;
        if (!isSourceLine(line)) {
            changed.append(line);
            continue;
        }
        // With the title EEG, "a.edf" becomes "a.edf|EEG" and "a.edf|Old|x" becomes "a.edf|EEG|x":
        // parts after the title stay as they are.
        QStringList parts = line.split(QLatin1Char('|'));
        if (parts.size() < 2)
            parts.append(title);
        else
            parts[1] = title;
        changed.append(parts.join(QLatin1Char('|')));
    }
    const QString records = changed.join(QLatin1Char('\n'));
    // An unchanged text is not set again, but the experiment is saved in either case.
    if (records != experiment->getRecords())
        experiment->setRecords(records);
    if (!experiment->save()) {
        AppHelper::warningMessage(tr("The title could not be saved in %1.")
                                      .arg(experiment->getFilepath()),
                                  QString(), QMessageBox::Warning);
        return;
    }
    // Reached only after a successful save; the page is given its own path again to take up the
    // new title.
    setPath(path, true);
}
