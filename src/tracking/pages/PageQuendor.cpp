/*
 * Builds the live tracking page and keeps its camera panels in step with the saved camera list.
 * init() loads the settings and makes a tracker and a panel for each entry; adding or removing a
 * camera changes the list first, then the panels, and ends in relayout(), which refills the
 * splitter. An entry must outlive the tracker that refers to it, so removed entries are parked
 * until the page is destroyed.
 */
#include "tracking/pages/PageQuendor.h"

#include "core/app/AppHelper.h"

#include "tracking/model/QuendorModel.h"
#include "tracking/pages/QuendorWidget.h"
#include "tracking/settings/PageQuendorSettings.h"
#include "tracking/settings/QuendorModelSettings.h"
#include "widgets/dialogs/ConfirmDialog.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

PageQuendor::PageQuendor(QWidget* parent) : AbstractPage(parent)
{
}

PageQuendor::~PageQuendor()
{
    // The panels go before the entries their lambdas and trackers refer to.
    const QList<QWidget*> owned = panels;
    // The list is emptied before the panels are deleted, so nothing that runs meanwhile finds a
    // dying panel in it.
    panels.clear();
    qDeleteAll(owned);
    qDeleteAll(removedEntries);
}

QString PageQuendor::name() const
{
    return QString::fromLatin1(Name);
}

void PageQuendor::setRecordsFolder(const QString& folder)
{
    // Kept as well as passed on, because addCamera() hands it to panels made later.
    recordsPath = folder;
    for (QWidget* panel : std::as_const(panels))
        static_cast<QuendorWidget*>(panel)->setRecordsFolder(folder);
}

void PageQuendor::init()
{
    // The settings save themselves on every change of the list or of an entry.
    pageSettings = std::make_unique<PageQuendorSettings>();
    pageSettings->reload();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildToolbar());
    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 100);

    // The panels are made without a parent; relayout() puts them on the page once all exist.
    for (QuendorModelSettings* entry : pageSettings->cameras()->list())
        addCamera(entry);
    relayout();
}

QWidget* PageQuendor::buildToolbar()
{
    auto* toolbar = new QWidget(this);
    toolbar->setContentsMargins(0, 0, 0, 0);
    StyleHelper::Instance()->setStyledBackground(toolbar, QStringLiteral("--n-panel-bg"),
                                                 Qt::transparent);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(8, 8, 8, 8);

    auto* add = new QPushButton(tr("Camera"), toolbar);
    add->setObjectName(QStringLiteral("addCamera"));
    StyleHelper::SetButtonIcon(add, QStringLiteral(":/icons/plus.svg"), QStringLiteral("#FFF"));
    add->setToolTip(QCoreApplication::translate("Generic", "Add camera"));
    connections << connect(add, &QPushButton::clicked, this, [this] { addNewCamera(); });
    row->addWidget(add);
    row->addStretch(100);
    row->addWidget(new QLabel(tr("ДЛЯ ВСЕХ КАМЕР"), toolbar));

    auto* start = new QPushButton(tr("Начать запись"), toolbar);
    start->setObjectName(QStringLiteral("startAll"));
    start->setCursor(Qt::PointingHandCursor);
    StyleHelper::SetButtonIcon(start, QStringLiteral(":/icons/record.svg"), QStringLiteral("#FFF"));
    connections << connect(start, &QPushButton::clicked, this, [this] { toggleAll(true); });
    row->addWidget(start);

    auto* stop = new QPushButton(tr("Остановить запись"), toolbar);
    stop->setObjectName(QStringLiteral("stopAll"));
    stop->setCursor(Qt::PointingHandCursor);
    StyleHelper::SetButtonIcon(stop, QStringLiteral(":/icons/stop.svg"), QStringLiteral("#FFF"));
    connections << connect(stop, &QPushButton::clicked, this, [this] { toggleAll(false); });
    row->addWidget(stop);
    return toolbar;
}

void PageQuendor::toggleAll(bool start)
{
    // Only a start on an empty page is worth a message; a stop with no panels simply does nothing.
    if (start && panels.isEmpty()) {
        AppHelper::warningMessage(tr("Запись не начата: на странице нет ни одной камеры. "
                                     "Добавьте камеру кнопкой «Камера»."));
        return;
    }
    // Panels already in the wanted state ignore the call, so a mixed page ends up uniform.
    for (QWidget* panel : std::as_const(panels))
        static_cast<QuendorWidget*>(panel)->toggleRecording(start);
}

QWidget* PageQuendor::addCamera(QuendorModelSettings* entry)
{
    // Owned by its panel: it goes, its loop ended, when the panel goes.
    auto* model = new QuendorModel(entry);
    auto* panel = new QuendorWidget(model);
    model->setParent(panel);
    panel->setRecordsFolder(recordsPath);
    panel->setContextMenuPolicy(Qt::CustomContextMenu);
    // The lambda holds the entry rather than the panel, and removeCamera() finds the panel by it.
    connections << connect(panel, &QWidget::customContextMenuRequested, this, [this, entry] {
        QMenu menu(this);
        QAction* remove = menu.addAction(QCoreApplication::translate("Generic", "Remove"));
        // A menu closed without a choice returns null, which also differs from the action and ends
        // here.
        if (menu.exec(QCursor::pos()) != remove)
            return;
        if (ConfirmDialog::Ask(tr("Убрать эту камеру?"), tr("Да"), tr("Нет"),
                               QStringLiteral("negative")))
            removeCamera(entry);
    });
    panels.append(panel);
    return panel;
}

QuendorWidget* PageQuendor::addNewCamera()
{
    // Before init() there is no camera list to add to.
    if (!pageSettings)
        return nullptr;
    auto* entry = new QuendorModelSettings();
    pageSettings->cameras()->append(entry);
    auto* panel = static_cast<QuendorWidget*>(addCamera(entry));
    relayout();
    return panel;
}

void PageQuendor::removeCamera(QuendorModelSettings* entry)
{
    // An entry that is not in the list is refused here, so it cannot be parked twice and later
    // deleted twice.
    if (!pageSettings || !pageSettings->takeCamera(entry))
        return;
    removedEntries.append(entry);
    // Walks backwards so that removeAt() does not shift panels still to be looked at.
    for (int i = int(panels.size()) - 1; i >= 0; --i) {
        auto* panel = static_cast<QuendorWidget*>(panels[i]);
        if (panel->settings() != entry)
            continue;
        panels.removeAt(i);
        release(panel);
    }
    relayout();
}

void PageQuendor::release(QuendorWidget* panel)
{
    panel->finish();
    panel->hide();
    panel->setParent(nullptr);
    // Deleted later because the removal can start from the panel's own context menu signal, whose
    // handler is still running at this point.
    panel->deleteLater();
}

void PageQuendor::relayout()
{
    if (!splitter)
        return;
    for (QWidget* panel : std::as_const(panels)) {
        // Hidden first, as a widget without a parent is a window of its own. Taking all panels out
        // and adding them again makes the splitter's order follow the list.
        panel->hide();
        panel->setParent(nullptr);
    }
    for (QWidget* panel : std::as_const(panels)) {
        splitter->addWidget(panel);
        // Changing the parent hides a widget, so it has to be shown again.
        panel->show();
    }
    // Also keeps the division below from dividing by zero. A page 1200 wide with three panels asks
    // for 400 each.
    if (panels.isEmpty())
        return;
    const int each = width() / int(panels.size());
    splitter->setSizes(QList<int>(panels.size(), each));
}

void PageQuendor::deinit()
{
    // The trackers' loops end before the base class takes the page down; the panels themselves
    // stay until the destructor.
    for (QWidget* panel : std::as_const(panels))
        static_cast<QuendorWidget*>(panel)->finish();
    AbstractPage::deinit();
}
