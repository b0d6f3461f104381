#include "sync/PageNetworkSync.h"

#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/SyncFilesVerboseWidget.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/PropertyListControl.h"

#include <QDateTime>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {
constexpr double BytesPerMb = 1048576.0;
const QString TotalRow = QStringLiteral("_TOTAL");

QString reasonText(NetworkSyncModel::ProblemReason reason)
{
    switch (reason) {
    case NetworkSyncModel::Problem_OriginUnknown:
        return PageNetworkSync::tr("where it came from is not known");
    case NetworkSyncModel::Problem_InTheWay:
        return PageNetworkSync::tr("another file is in its place here");
    case NetworkSyncModel::Problem_PathRefused:
        return PageNetworkSync::tr("not a record of the project, or outside its folder");
    case NetworkSyncModel::Problem_WrongContent:
        return PageNetworkSync::tr("what came does not match its checksum");
    case NetworkSyncModel::Problem_NoRoom:
        return PageNetworkSync::tr("not enough free disk space");
    case NetworkSyncModel::Problem_NotWritten:
        return PageNetworkSync::tr("cannot be written here");
    case NetworkSyncModel::Problem_NotSent:
        break;
    }
    return PageNetworkSync::tr("the computer did not send it");
}

QLabel* subtext(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("subtext"));
    return label;
}
}

PageNetworkSync::PageNetworkSync(NetworkSyncModel* syncModel, QWidget* parent)
    : AbstractPage(parent), model(syncModel)
{
    if (!model)
        return;
    NetworkSyncSettings* settings = model->settings();
    hostName = model->localHostName();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PropertyListControl(settings, QStringLiteral("Enabled"),
                                              PropertyListControl::ViewSingleProperty));
    layout->addWidget(new PropertyListControl(settings, QStringLiteral("ServerMode"),
                                              PropertyListControl::ViewSingleProperty));
    layout->addWidget(subtext(QStringLiteral("<br>") + tr("This computer")));
    thisComputer = new SyncFilesVerboseWidget();
    layout->addWidget(thisComputer);
    refreshThisComputer();

    clientsViewer = new NScrollViewer(Qt::Vertical);
    layout->addWidget(subtext(QStringLiteral("<hr>") + tr("Clients:")));
    layout->addWidget(clientsViewer, 100);
    clientsViewer->setTransparentBackground(false);

    // The model's signals come from the sync worker.
    syncConnections << connect(settings, &NetworkSyncSettings::changedFoundClientsStr, this,
                               &PageNetworkSync::rebuild, Qt::QueuedConnection);
    syncConnections << connect(settings, &NetworkSyncSettings::changedEnabledClientsStr, this,
                               &PageNetworkSync::rebuild, Qt::QueuedConnection);
    syncConnections << connect(model, &NetworkSyncModel::filesBuildingChanged, this,
                               &PageNetworkSync::refreshThisComputer, Qt::QueuedConnection);
    syncConnections << connect(model, &NetworkSyncModel::clientStateChanged, this,
                               &PageNetworkSync::onClientStateChanged, Qt::QueuedConnection);
    rebuild();

    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, [this]() {
        if (model->settings()->getEnabled())
            rebuild();
    });
    refreshTimer->start(RefreshMs);
}

PageNetworkSync::~PageNetworkSync()
{
    syncConnections.clear();
}

void PageNetworkSync::deinit()
{
    syncConnections.clear();
    if (refreshTimer)
        refreshTimer->stop();
    AbstractPage::deinit();
}

void PageNetworkSync::rebuild()
{
    if (!model)
        return;
    NetworkSyncSettings* settings = model->settings();
    const QMap<QString, QString> found = settings->foundClients();
    const QMap<QString, qint64> seen = model->lastSeen();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Computers discovery has forgotten leave the page.
    for (qsizetype i = clientWidgets.size() - 1; i >= 0; --i) {
        if (found.contains(clientWidgets.at(i)->name()))
            continue;
        SyncFilesVerboseWidget* gone = clientWidgets.takeAt(i);
        gone->hide();
        gone->deleteLater();
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QString& computer = it.key();
        if (computer == hostName) {
            thisComputer->setTitle(computer, it.value());
            continue;
        }
        SyncFilesVerboseWidget* widget = clientWidget(computer);
        if (!widget) {
            widget = new SyncFilesVerboseWidget();
            widget->setEnableVisible(true);
            widget->setConnected(false);
            widget->setState(SyncFilesVerboseWidget::FileModel_Unknown);
            widget->setTitle(computer, it.value());
            clientWidgets.append(widget);
            connect(widget, &SyncFilesVerboseWidget::toggled, settings,
                    [settings, computer](bool on) { settings->setClientEnabled(computer, on); },
                    Qt::DirectConnection);
            clientsViewer->add(widget);
        }
        const auto last = seen.constFind(computer);
        widget->setLastSeen(last == seen.cend() ? -1
                                                : int(std::min<qint64>(
                                                      now - last.value(),
                                                      std::numeric_limits<int>::max())));
        widget->setEnabledChecked(settings->isClientEnabled(computer));
    }
}

SyncFilesVerboseWidget* PageNetworkSync::clientWidget(const QString& computer) const
{
    for (SyncFilesVerboseWidget* widget : clientWidgets) {
        if (widget->name() == computer)
            return widget;
    }
    return nullptr;
}

void PageNetworkSync::refreshThisComputer()
{
    if (!model)
        return;
    if (model->isBuilding()) {
        thisComputer->setState(SyncFilesVerboseWidget::FileModel_Building);
        return;
    }
    thisComputer->setState(SyncFilesVerboseWidget::FileModel_Ready);
    fillFileTable(thisComputer, model->projectNames(), model->localFiles());
}

void PageNetworkSync::onClientStateChanged(QString computerName)
{
    if (!model)
        return;
    SyncFilesVerboseWidget* widget = clientWidget(computerName);
    if (!widget)
        return;
    const NetworkSyncModel::SyncClient client = model->client(computerName);
    switch (client.state) {
    case NetworkSyncModel::Client_AskedForProjects:
        widget->setState(SyncFilesVerboseWidget::FileModel_Building);
        break;
    case NetworkSyncModel::Client_AskedForStructure:
    case NetworkSyncModel::Client_FetchingFiles:
    case NetworkSyncModel::Client_Synced:
        widget->setState(SyncFilesVerboseWidget::FileModel_Ready);
        fillFileTable(widget, client.projects, client.structure);
        setProblems(widget, client.problems);
        break;
    case NetworkSyncModel::Client_UnknownState:
        break;
    }
}

void PageNetworkSync::fillFileTable(SyncFilesVerboseWidget* widget,
                                    const QStringList& projectNames, const SyncStructure& files)
{
    int totalFiles = 0;
    int totalUnsynced = 0;
    qint64 totalBytes = 0;
    qint64 totalUnsyncedBytes = 0;
    for (const QString& project : projectNames) {
        const auto list = files.constFind(project);
        if (list == files.cend())
            continue;
        int count = 0;
        int unsynced = 0;
        qint64 bytes = 0;
        qint64 unsyncedBytes = 0;
        for (const SyncEntryPtr& entry : list.value()) {
            count += entry->fileCount();
            bytes += entry->totalSize();
            const qint64 missing = entry->unsyncedSize();
            if (missing > 0) {
                unsynced += entry->unsyncedCount();
                unsyncedBytes += missing;
            }
        }
        widget->setRow(project, count, bytes / BytesPerMb, unsynced, unsyncedBytes / BytesPerMb,
                       false);
        totalFiles += count;
        totalUnsynced += unsynced;
        totalBytes += bytes;
        totalUnsyncedBytes += unsyncedBytes;
    }
    widget->setRow(TotalRow, totalFiles, totalBytes / BytesPerMb, totalUnsynced,
                   totalUnsyncedBytes / BytesPerMb, true);
}

void PageNetworkSync::setProblems(SyncFilesVerboseWidget* widget,
                                  const QList<NetworkSyncModel::SyncProblem>& problems)
{
    QStringList lines;
    for (const NetworkSyncModel::SyncProblem& problem : problems) {
        if (lines.size() == MaxProblemLines) {
            lines.append(tr("... and %1 more").arg(problems.size() - MaxProblemLines));
            break;
        }
        lines.append(problem.project + QLatin1Char('/') + problem.path + QStringLiteral(": ")
                     + reasonText(problem.reason));
    }
    widget->setProblems(lines);
}
