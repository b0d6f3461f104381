/*
 * Joins a file tree of EDF records to a viewer of their segments. The model is created on the
 * first rebuild() that finds a tree, and each file it parses comes back through fillRecordItem,
 * which adds segment rows whose ids hold the record path and the segment number. showSelection
 * hands those ids to the viewer, and handleAction splits them again to find what to edit. Names
 * and comments changed in the viewer return to the tree through setItemValue. A rebuild() before
 * init() has no tree to fill and only marks the page dirty.
 */
#include "hrv/pages/AbstractDatabasePage.h"

#include "core/app/AppHelper.h"
#include "files/edf/EdfAnnotationFile.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/pages/TarvexECGViewer.h"
#include "widgets/filetree/FileTreeIds.h"
#include "widgets/filetree/NFileTreeModel.h"
#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeWidget.h"
#include "widgets/theme/StyleHelper.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

#include <algorithm>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

const QString RecordSuffix = QStringLiteral(".edf");
// SegmentId writes this mark and handleAction splits ids at it, so both depend on the same text.
const QString SegmentMark = QStringLiteral(" [S");
const QString RefreshIcon = QStringLiteral(":/icons/refresh.svg");

// rebuild() registers the action under this id and handleAction compares against it.
QString addSegmentId()
{
    return QStringLiteral("Add") + AbstractDatabasePage::SegmentType;
}

QString removeSegmentId()
{
    return QStringLiteral("Remove") + AbstractDatabasePage::SegmentType;
}

// Looks a text up in the shared "Generic" translation context instead of this class's own.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

// The records of the folder: the files with samples, whatever their names. A file of
// annotation signals only (the annotation file a record names, or one of its own) has
// nothing to analyse: it is read with the record that names it, not listed.
class RecordTreeModel : public NFileTreeModel
{
public:
    using NFileTreeModel::NFileTreeModel;

protected:
    void parseFile(NTreeCollection* parent, QStringList paths) override
    {
        // The list is passed by value, so the filter works on a copy and the base class sees only
        // what is left.
        paths.removeIf([](const QString& path) {
            return EdfAnnotationFile::HoldsAnnotationsOnly(path);
        });
        NFileTreeModel::parseFile(parent, paths);
    }
};

} // namespace

// For "a.edf" these give "a.edf.settings", "a-bp.csv" and so on. The first repeats ".edf" because
// CompanionFiles cuts that ending off before it appends a suffix.
const QStringList AbstractDatabasePage::CompanionSuffixes = {
    QStringLiteral(".edf.settings"), QStringLiteral("-bp.csv"),
    QStringLiteral("-bp.csv.settings"), QStringLiteral("-RR.xlsx"),
    QStringLiteral("-RR.csv")};

// Tree, viewer and model stay null until init() and rebuild() make them.
AbstractDatabasePage::AbstractDatabasePage(QWidget* parent) : AbstractPage(parent) {}

AbstractDatabasePage::~AbstractDatabasePage()
{
    // The tree refers to the model's items; both go before the action they list.
    if (tree) {
        // Disconnected first, so that taking the model away cannot call showSelection while the
        // page is being destroyed.
        disconnect(tree, nullptr, this, nullptr);
        tree->setModel(nullptr);
    }
    // Deleted by hand because addAction is a member and would be destroyed before the QObject base
    // deletes any children, leaving the model with a dangling pointer.
    delete model;
    model = nullptr;
}

// Segment 2 of "/r/a.edf" becomes "/r/a.edf [S2]".
QString AbstractDatabasePage::SegmentId(const QString& record, int segment)
{
    return record + SegmentMark + QString::number(segment) + QLatin1Char(']');
}

void AbstractDatabasePage::init()
{
    // The viewer comes before the tree, because a selection in the tree leads to showSelection,
    // which uses the viewer without a null check.
    multi = new TarvexMultiECGViewer();
    connect(multi, &MultiECGViewer::patientNameChanged, this,
            [this](QString path, QString value) { setItemValue(path, NameColumn, value); });
    connect(multi, &MultiECGViewer::patientCommentChanged, this,
            [this](QString path, QString value) { setItemValue(path, CommentColumn, value); });

    tree = new NTreeWidget();
    tree->treeWidget()->setAccessibleName(tr("ECG records"));
    connect(tree, &NTreeWidget::selectionChanged, this, &AbstractDatabasePage::showSelection);
    tree->setSelectChildren(false);

    reload = new QPushButton();
    reload->setFlat(true);
    reload->setIconSize(QSize(16, 16));
    StyleHelper::SetButtonIcon(reload, RefreshIcon, QStringLiteral("#FFF"));
    reload->setToolTip(tr("Reload files"));
    reload->setContentsMargins(0, 0, 0, 0);
    reload->setCursor(Qt::PointingHandCursor);
    connect(reload, &QPushButton::clicked, this, &AbstractDatabasePage::rebuild);

    auto* left = new QWidget();
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(8, 8, 0, 8);
    auto* reloadRow = new QHBoxLayout();
    reloadRow->addStretch(100);
    reloadRow->addWidget(reload);
    leftLayout->addLayout(reloadRow);
    leftLayout->addWidget(tree);

    auto* right = new QWidget();
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 8, 8, 8);
    rightLayout->addLayout(new QHBoxLayout());
    rightLayout->addWidget(multi);

    panes = new QSplitter(Qt::Horizontal);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setHandleWidth(16);
    panes->addWidget(left);
    panes->addWidget(right);
    panes->setSizes({100, 400});
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(panes);

    // Needs the tree made above; this first fill also creates the model.
    rebuild();
    // The width is asked for only now that rebuild() has filled the tree and set its first column;
    // the sizes given earlier were provisional.
    const int treeWidth = tree->sizeHint().width();
    panes->setSizes({treeWidth, width() - treeWidth});
}

// Returns whether an entry was added, so false comes only with a null menu.
bool AbstractDatabasePage::fillMenu(QMenu* menu)
{
    if (!menu)
        return false;
    QAction* action = menu->addAction(
        StyleHelper::ColoredIcon(RefreshIcon, QStringLiteral("#FFF"), QStringLiteral("#303030")),
        tr("Reload files"));
    connect(action, &QAction::triggered, this, &AbstractDatabasePage::rebuild);
    return true;
}

void AbstractDatabasePage::showEvent(QShowEvent* event)
{
    AbstractPage::showEvent(event);
    // An ordinary return to the page keeps the tree as it is; the files are read here only if no
    // rebuild has succeeded yet.
    if (dirty || !model)
        rebuild();
}

void AbstractDatabasePage::rebuild()
{
    // Called before init(): the request is remembered in dirty, and init() fills the tree itself
    // later.
    if (!tree) {
        dirty = true;
        return;
    }
    // Made once and kept. The records folder is read only here, which is why it has to be set
    // beforehand.
    if (!model) {
        model = new RecordTreeModel(
            recordsPath,
            {NFileKind{QStringLiteral("edf"), QStringLiteral("edf"),
                       QStringLiteral(":/Images/ecg-file.svg")}},
            this);
        model->addColumn(NameColumn, generic("PatientName"));
        model->addColumn(CommentColumn, generic("PatientComment"));
        model->setShowExtensions(false);
        model->setTypeIcon(SegmentType, QStringLiteral(":/Images/segment.svg"));
        // The page owns the action and the model gets a bare pointer, so the action must outlive
        // the model.
        addAction = std::make_unique<NTreeItemAction>(addSegmentId(), generic("Add segment"),
                                                      QStringLiteral(":/Images/new_segment.svg"));
        model->addTypeAction(FileTreeIds::FileType, addAction.get());
        // Connected before model->rebuild() below, so that the files of the first pass get their
        // segment rows too.
        connect(model, &NFileTreeModel::onFileParsed, this,
                [this](QString file, NTreeItem* item) { fillRecordItem(file, item); });
        // The question before a move to the trash names the files that go along.
        connect(
            model, &NFileTreeModel::companionFiles, this,
            [](QStringList& paths) { CompanionFiles(paths); }, Qt::DirectConnection);
        // Direct, because the handler adds to the sender's own list, which must be complete when
        // the signal returns. Unlike the question above, deleting and renaming also empty the
        // viewer first.
        connect(
            model, &NFileTreeModel::onBeforeDelete, this,
            [this](QStringList& paths) { addCompanionFiles(paths); }, Qt::DirectConnection);
        connect(
            model, &NFileTreeModel::onBeforeRename, this,
            [this](QStringList& paths) { addCompanionFiles(paths); }, Qt::DirectConnection);
        connect(model, &NFileTreeModel::onAction, this,
                [this](QString action, QString itemId) { handleAction(action, itemId); });
        model->setTreeWidget(tree);
    }
    model->rebuild();
    model->sortItems(nullptr, FileTreeIds::TitleColumn,
                     {QStringLiteral("root"), QStringLiteral("sub")});
    // The tree receives the model only after it has been refilled and sorted.
    tree->setModel(model);
    tree->setColumnWidth(0, 200);
    tree->treeWidget()->scrollToTop();
    dirty = false;
}

void AbstractDatabasePage::fillRecordItem(const QString& file, NTreeItem* item)
{
    // Starts from an empty item, so that parsing a file again does not double its segment rows.
    item->clear(true);
    const ExperimentSummary summary = Experiment::readSummary(file);
    QStringList lines = summary.segmentLines;
    // Without segment lines in the summary the whole experiment is loaded and its segment names
    // are used instead; it lives only for this block.
    if (lines.isEmpty()) {
        Experiment experiment(file, true);
        experiment.reload();
        for (const ExperimentSegment& segment : experiment.segments())
            lines.append(segment.name);
    }
    // A record's row stands for the record alone; its segments are chosen one by one.
    item->setFlag(NTreeItem::SelectChildren, false);
    item->setValue(NameColumn, summary.patientName);
    item->setValue(CommentColumn, summary.patientComment);
    for (int i = 0; i < lines.size(); ++i) {
        // The position in the list becomes the number in the id, which handleAction later passes
        // to removeSegment, so the lines must stay in segment order.
        auto* child = new NTreeItem(SegmentId(file, i), SegmentType);
        // Only the text before the first colon is shown: "Rest: 0-300" gives "Rest", and a line
        // without a colon is shown whole.
        const qsizetype colon = lines[i].indexOf(QLatin1Char(':'));
        QString title = colon < 0 ? lines[i] : lines[i].left(colon);
        // A fresh belt record has no segment names yet; its row would read as nothing.
        if (title.trimmed().isEmpty())
            title = QFileInfo(file).completeBaseName();
        child->setValue(FileTreeIds::TitleColumn, title);
        // A record's only segment gets no remove action.
        if (lines.size() > 1)
            child->addAction(removeSegmentId(), generic("Remove segment"),
                             QStringLiteral(":/Images/remove_segment.svg"));
        item->addItem(child);
    }
}

void AbstractDatabasePage::setItemValue(const QString& path, const QString& column,
                                        const QString& value)
{
    if (!model || !tree)
        return;
    // The path serves as the item's id. A record the tree does not hold is logged and otherwise
    // ignored.
    NTreeItem* item = model->findItem(path);
    if (!item) {
        qDebug() << "NOT FOUND" << path;
        return;
    }
    item->setValue(column, value);
    tree->updateItem(item);
}

void AbstractDatabasePage::showSelection()
{
    QStringList ids;
    for (NTreeItem* item : tree->selectedItems()) {
        // A selected record row adds nothing by itself, so with no segment row selected the viewer
        // receives an empty list.
        if (item->type() == SegmentType)
            ids.append(item->id());
    }
    multi->setFiles(ids);
}

void AbstractDatabasePage::handleAction(const QString& action, const QString& itemId)
{
    // Edits go through the experiment open in the viewer, so exactly one must be shown; otherwise
    // the action is ignored.
    const QList<Experiment*> shown = multi->experiments();
    if (shown.size() != 1)
        return;
    Experiment* experiment = shown.first();
    // "/r/a.edf [S2]" splits into "/r/a.edf" and "2]", while a record's own id stays in one part.
    const QStringList parts = itemId.split(SegmentMark);
    // The row's own record only: the viewer may show another one.
    const bool ownRecord = parts.first() == experiment->recordPath();
    // Kept so that each edit below can put the setting back as it was.
    const bool autosave = experiment->getAutoSave();
    if (action == addSegmentId()) {
        if (!ownRecord)
            return;
        // On only around the edit. The rebuild that follows reads the segments from the record's
        // files again, not from this object.
        experiment->setAutoSave(true);
        const int count = experiment->addSegment();
        experiment->setAutoSave(autosave);
        // The new segment is the last one and numbers start at 0, so a count of 3 selects "[S2]".
        const QString added = SegmentId(experiment->recordPath(), count - 1);
        model->rebuild();
        tree->selectItem(added);
    } else if (action == removeSegmentId()) {
        // An id without the mark names a whole record and has no segment to remove.
        if (parts.size() < 2)
            return;
        // Stays false for a record other than the one shown, so that case ends in the same warning
        // as a refused removal.
        bool removed = false;
        if (ownRecord) {
            experiment->setAutoSave(true);
            removed = experiment->removeSegment(QString(parts[1]).remove(QLatin1Char(']')).toInt());
            experiment->setAutoSave(autosave);
        }
        if (!removed) {
            AppHelper::warningMessage(tr("Cannot remove this segment"), QString(),
                                      QMessageBox::Warning);
            return;
        }
        model->rebuild();
        // The removed row no longer exists and the rows are numbered anew from 0, so the selection
        // goes to the record.
        tree->selectItem(parts.first());
    }
}

void AbstractDatabasePage::addCompanionFiles(QStringList& paths)
{
    // Nothing of the records stays open while their files move.
    multi->setExperiments({}, {});
    CompanionFiles(paths);
}

void AbstractDatabasePage::CompanionFiles(QStringList& paths)
{
    // A copy to loop over, because paths grows inside the loop and appending could invalidate its
    // iterators.
    const QStringList named = paths;
    for (const QString& path : named) {
        if (!path.endsWith(RecordSuffix))
            continue;
        const QString stem = path.chopped(RecordSuffix.size());
        // The annotation file and the unfiltered samples' file the record names; no other
        // file of those names: a user's recording of its own.
        QStringList companions{EdfAnnotationFile::CompanionOf(path),
                               EdfAnnotationFile::RawFileOf(path)};
        for (const QString& suffix : CompanionSuffixes)
            companions.append(stem + suffix);
        for (const QString& companion : std::as_const(companions)) {
            // Only existing files are added, and each once, even if the caller had already listed
            // a companion beside its record.
            if (QFileInfo(companion).isFile() && !paths.contains(companion))
                paths.append(companion);
        }
    }
}
