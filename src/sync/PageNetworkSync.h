#pragma once

#include "core/connections/ConnectionHelper.h"
#include "frame/studio/AbstractPage.h"
#include "sync/NetworkSyncModel.h"
#include "sync/SyncFileEntry.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class NScrollViewer;
class QTimer;
class QLabel;
class QMessageBox;
class QPushButton;
class SyncFilesVerboseWidget;

// The network sync tab: the two switches, this computer's file table and one
// entry per computer found on the network, each with its reachability, the
// age of its last announcement, a check box that enables it for syncing and
// its file table once its lists are known.
class PageNetworkSync : public AbstractPage
{
    Q_OBJECT
public:
    static constexpr int RefreshMs = 1000;

    // Without a model the page stays empty.
    explicit PageNetworkSync(NetworkSyncModel* model = nullptr, QWidget* parent = nullptr);
    ~PageNetworkSync() override;

    QString name() const override { return QStringLiteral("NetworkSync"); }
    void deinit() override;

    void rebuild();
    void refreshThisComputer();
    void onClientStateChanged(QString computerName);
    static void fillFileTable(SyncFilesVerboseWidget* widget, const QStringList& projectNames,
                              const SyncStructure& files);
    // Lines shown for the files of a peer that were not brought up to date.
    static constexpr int MaxProblemLines = 20;
    // `first`: lines told before the problems of the pass; `self`: this computer's name.
    static void setProblems(SyncFilesVerboseWidget* widget,
                            const QList<NetworkSyncModel::SyncProblem>& problems,
                            const QStringList& first = QStringList(),
                            const QString& self = QString());

    SyncFilesVerboseWidget* thisComputerWidget() const { return thisComputer; }
    QString replacedText() const;
    QPushButton* emptyReplacedControl() const { return emptyReplacedButton; }
    // The question the button asks before the versions kept aside go; null while none is
    // open.
    QMessageBox* emptyQuestionBox() const;
    QList<SyncFilesVerboseWidget*> clientWidgetList() const { return clientWidgets; }
    // The first entry of that computer; null when there is none.
    SyncFilesVerboseWidget* clientWidget(const QString& computer) const;
    QTimer* refreshTimerObject() const { return refreshTimer; }

private:
    // Asks before every version kept aside is removed, and says how much that frees.
    void askToEmpty();

    NetworkSyncModel* model;
    QList<SyncFilesVerboseWidget*> clientWidgets;
    ConnectionHelper syncConnections;
    QTimer* refreshTimer = nullptr;
    SyncFilesVerboseWidget* thisComputer = nullptr;
    // The versions kept aside on this computer, and the button that removes them.
    QLabel* replacedLabel = nullptr;
    QPushButton* emptyReplacedButton = nullptr;
    QPointer<QMessageBox> emptyQuestion;
    NScrollViewer* clientsViewer = nullptr;
    QString hostName;
};
