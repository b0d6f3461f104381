/*
 * Shows the recorded experiments as a file tree beside a viewer that follows the selection. init()
 * builds both panes and calls rebuild(), which creates the model on its first run and afterwards
 * has it read the folder again. For each file the model reports, the subject and comment are read
 * from its XML into the row's columns. Selecting rows passes their file paths to the viewer. A
 * rebuild asked for before the tree exists is remembered in the dirty flag.
 */
#include "tracking/pages/PageQuendorDatabase.h"

#include "core/settings/AbstractSettings.h"
#include "tracking/viewer/QuendorRecordViewer.h"
#include "widgets/filetree/FileTreeIds.h"
#include "widgets/filetree/NFileTreeModel.h"
#include "widgets/theme/StyleHelper.h"
#include "widgets/tree/EnhancedTreeWidget.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeWidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

const char* const RefreshIcon = ":/icons/refresh.svg";

// A folder row picked alone stays alone: the viewer gets only the rows chosen.
void keepChildrenUnselected(const NTreeCollection* collection)
{
    // Goes down through all levels, since an item is itself a collection; a row without children
    // ends the descent.
    for (NTreeItem* item : collection->items()) {
        item->setFlag(NTreeItem::SelectChildren, false);
        keepChildrenUnselected(item);
    }
}

}

PageQuendorDatabase::PageQuendorDatabase(QWidget* parent) : AbstractPage(parent)
{
}

PageQuendorDatabase::~PageQuendorDatabase() = default;

QString PageQuendorDatabase::name() const
{
    return QString::fromLatin1(Name);
}

void PageQuendorDatabase::setOverlaySettings(AbstractSettings* settings)
{
    // The viewer receives this pointer when init() creates it, so it has to be set by then.
    overlaySettings = settings;
}

void PageQuendorDatabase::init()
{
    viewer = new QuendorRecordViewer(nullptr, overlaySettings);
    tree = new NTreeWidget();
    tree->treeWidget()->setAccessibleName(tr("Tracking records"));
    connections << connect(tree, &NTreeWidget::selectionChanged, this,
                           &PageQuendorDatabase::showSelection);
    // Covers the tree as a whole; rebuild() clears the same behaviour on the individual items.
    tree->setSelectChildren(false);
    // A click opens a record, and a double-click must not rename it on top of that; a
    // record is renamed with F2.
    tree->treeWidget()->setEditTriggers(QAbstractItemView::EditKeyPressed);

    auto* left = new QWidget();
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(8, 8, 0, 8);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(100);
    reload = new QPushButton(left);
    reload->setObjectName(QStringLiteral("reload"));
    reload->setFlat(true);
    reload->setIconSize(QSize(16, 16));
    StyleHelper::SetButtonIcon(reload, QString::fromLatin1(RefreshIcon), QStringLiteral("#FFF"));
    reload->setToolTip(tr("Reload files"));
    reload->setContentsMargins(0, 0, 0, 0);
    reload->setCursor(Qt::PointingHandCursor);
    connections << connect(reload, &QPushButton::clicked, this, &PageQuendorDatabase::rebuild);
    buttons->addWidget(reload);
    leftLayout->addLayout(buttons);
    leftLayout->addWidget(tree);

    auto* right = new QWidget();
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 8, 8, 8);
    rightLayout->addLayout(new QHBoxLayout());
    rightLayout->addWidget(viewer);

    panes = new QSplitter(Qt::Horizontal);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setHandleWidth(16);
    panes->addWidget(left);
    panes->addWidget(right);
    // Provisional sizes: the real ones need the columns, which exist after the first rebuild.
    panes->setSizes({100, 400});
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(panes, 0, 0);

    // Has to come before the measuring below, because the columns belong to the model.
    rebuild();
    // The tree starts as wide as its three columns need; the viewer takes the rest, and
    // every later change of the page's width.
    const int treeWidth = treePaneWidth();
    // With stretch factors 0 and 1, a wider or narrower page changes the viewer and leaves the
    // tree's width alone.
    panes->setStretchFactor(0, 0);
    panes->setStretchFactor(1, 1);
    // The viewer gets at least as much as the tree: a page 1000 wide with a tree of 320 gives 680,
    // while one 400 wide would leave 80 and so asks for 320. The splitter then scales the sizes to
    // the room it has.
    panes->setSizes({treeWidth, std::max(width() - treeWidth, treeWidth)});
}

// Adds up the visible columns, the frame on both sides, the vertical scroll bar and the pane's
// margins. Besides measuring, it widens columns whose heading would not fit, so calling it changes
// the view. It needs the panes and the tree's columns in place.
int PageQuendorDatabase::treePaneWidth() const
{
    QTreeWidget* view = tree->treeWidget();
    QHeaderView* header = view->header();
    int columns = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        // The title column keeps the width the tree gives it; the others fit their heads,
        // and a stretched last one needs what a section has at least.
        if (i > 0)
            view->setColumnWidth(i, std::max(header->sectionSize(i), header->sectionSizeHint(i)));
        // A stretched last section reports whatever width it was stretched to, which says nothing
        // about its need. With a heading of 60 and a default of 100 it counts as 100.
        const bool stretched = i == header->count() - 1 && header->stretchLastSection();
        columns += stretched ? std::max(header->sectionSizeHint(i), header->defaultSectionSize())
                             : header->sectionSize(i);
    }
    const QMargins margins = panes->widget(0)->layout()->contentsMargins();
    return columns + 2 * view->frameWidth() + view->verticalScrollBar()->sizeHint().width()
           + margins.left() + margins.right();
}

bool PageQuendorDatabase::fillMenu(QMenu* menu)
{
    if (!menu)
        return false;
    QAction* action = menu->addAction(
        StyleHelper::ColoredIcon(QString::fromLatin1(RefreshIcon), QStringLiteral("#FFF"),
                                 QStringLiteral("#303030")),
        tr("Reload files"));
    // The menu owns the action, so this connection ends with the menu.
    connect(action, &QAction::triggered, this, &PageQuendorDatabase::rebuild);
    return true;
}

void PageQuendorDatabase::showEvent(QShowEvent* event)
{
    AbstractPage::showEvent(event);
    // Catches up on a rebuild that could not run earlier; after a successful one, showing the page
    // again does not read the folder.
    if (dirty || !model)
        rebuild();
}

void PageQuendorDatabase::rebuild()
{
    // Without a tree there is nothing to fill, so the request is left for showEvent().
    if (!tree) {
        dirty = true;
        return;
    }
    if (!model) {
        // The model is made once and takes the folder as it is now, which is why the folder has to
        // be set before init().
        model = new NFileTreeModel(recordsPath,
                                   {NFileKind{QStringLiteral("exp"), QStringLiteral("exp"),
                                              QStringLiteral(":/images/quendor.svg")}},
                                   this);
        model->setShowExtensions(false);
        model->addColumn(QString::fromLatin1(NameColumn),
                         QCoreApplication::translate("Generic", "PatientName"));
        model->addColumn(QString::fromLatin1(CommentColumn),
                         QCoreApplication::translate("Generic", "PatientComment"));
        // Connected before the first rebuild so that no reported file is missed. The direct
        // connection fills the row while the signal is being sent, before the model goes on.
        connections << connect(model, &NFileTreeModel::onFileParsed, this,
                               &PageQuendorDatabase::fillExperimentItem, Qt::DirectConnection);
        model->setTreeWidget(tree);
    }
    model->rebuild();
    model->sortItems(nullptr, FileTreeIds::TitleColumn,
                     {QStringLiteral("root"), QStringLiteral("sub")});
    // The flag sits on the items, so it is set again after each rebuild, before the tree is given
    // the model.
    keepChildrenUnselected(model);
    tree->setModel(model);
    // Every rebuild puts the title column back to this width.
    tree->setColumnWidth(0, 200);
    tree->treeWidget()->scrollToTop();
    dirty = false;
}

void PageQuendorDatabase::readExperiment(const QString& path, QString& subject, QString& comment)
{
    // Cleared first, so that a file that does not open leaves both empty and not with the caller's
    // old text.
    subject.clear();
    comment.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Parsed rather than cut out, so that escaped characters read as written.
    QXmlStreamReader xml(&file);
    bool hasSubject = false;
    bool hasComment = false;
    // Stops reading once both are found. The flags, not the texts, decide this: an empty first
    // element counts as found, and a later one of the same name does not replace it.
    while (!xml.atEnd() && !(hasSubject && hasComment)) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const bool isSubject = !hasSubject && xml.name() == QLatin1String("Subject");
        const bool isComment = !hasComment && xml.name() == QLatin1String("Comment");
        if (!isSubject && !isComment)
            continue;
        // Reads up to the matching end tag and passes over nested elements, so a name inside
        // another text is not taken for a field.
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        // A text cut off by the end of a damaged file is not taken.
        if (xml.hasError())
            break;
        (isSubject ? subject : comment) = text;
        (isSubject ? hasSubject : hasComment) = true;
    }
}

void PageQuendorDatabase::fillExperimentItem(const QString& file, NTreeItem* item)
{
    if (!item)
        return;
    item->clear(true);
    QString subject;
    QString comment;
    readExperiment(file, subject, comment);
    qDebug() << "FILE" << file << subject << comment;
    item->setValue(QString::fromLatin1(NameColumn), subject);
    item->setValue(QString::fromLatin1(CommentColumn), comment);
}

void PageQuendorDatabase::showSelection()
{
    if (!viewer)
        return;
    QStringList paths;
    for (NTreeItem* item : tree->selectedItems()) {
        qDebug() << "IT" << item->type();
        // Folder rows carry no record and are left out. With nothing but folders selected, the
        // viewer receives an empty list.
        if (item->type() == FileTreeIds::FileType)
            paths << item->id();
    }
    viewer->setFiles(paths);
}
