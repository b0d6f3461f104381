/*
 * Shows network sync as a page: this computer's files on top, below them an entry for each other
 * computer found, with what could not be synced or was kept. The data stays with the model and its
 * settings; their signals reach the page through queued connections, so widgets are touched on the
 * page's own thread. rebuild decides which entries exist, onClientStateChanged fills an existing
 * entry, and refreshThisComputer fills the top part. Emptying the store of replaced versions is
 * confirmed here and carried out by the model.
 */
#include "sync/PageNetworkSync.h"

#include "core/language/LanguageContext.h"
#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "sync/SyncFilesVerboseWidget.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/PropertyListControl.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {
constexpr double BytesPerMb = 1048576.0;
// Key of the row of sums that fillFileTable sets after the project rows.
const QString TotalRow = QStringLiteral("_TOTAL");

// Declared ahead because reasonText uses it before its definition below.
QString megabytes(qint64 bytes);

QString reasonText(const NetworkSyncModel::SyncProblem& problem, const QString& computer,
                   const QString& self)
{
    // There is no default branch: Problem_NotSent, and a value not listed here, leave the switch
    // and get the general text at the end.
    switch (problem.reason) {
    case NetworkSyncModel::Problem_OriginUnknown:
        return PageNetworkSync::tr("where it came from is not known");
    case NetworkSyncModel::Problem_InTheWay:
        return PageNetworkSync::tr("another file is in its place here");
    case NetworkSyncModel::Problem_PathRefused:
        return PageNetworkSync::tr("not a record of the project, or outside its folder");
    case NetworkSyncModel::Problem_WrongContent:
        return PageNetworkSync::tr("what came does not match its checksum");
    case NetworkSyncModel::Problem_NoRoom:
        // The figures are named only when both are usable: a reserve above zero and a free space
        // that is not negative. Otherwise the plain text below is given.
        if (problem.keptFreeBytes > 0 && problem.freeBytes >= 0)
            return PageNetworkSync::tr("waits for room on the disk: taking it would leave less "
                                       "than the %1 Mb kept free for recordings (%2 Mb free)")
                .arg(megabytes(problem.keptFreeBytes), megabytes(problem.freeBytes));
        return PageNetworkSync::tr("not enough free disk space");
    case NetworkSyncModel::Problem_NotWritten:
        return PageNetworkSync::tr("cannot be written here");
    case NetworkSyncModel::Problem_UnknownHere:
        return PageNetworkSync::tr("this computer does not know where its copy came from; "
                                   "the copy is kept");
    case NetworkSyncModel::Problem_CutShort:
        return PageNetworkSync::tr("shorter than its header says; the whole copy here is kept");
    case NetworkSyncModel::Problem_ChangedHere:
        return PageNetworkSync::tr("changed on this computer since it came; kept");
    case NetworkSyncModel::Problem_Conflict: {
        // Named after the computers whose changes they hold.
        const QString taken = problem.takenBy.isEmpty() ? computer : problem.takenBy;
        // The last part of the path is enough here, as the line already starts with the folder:
        // "a/b/x.dat" is shown as "x.dat".
        const QString keptAs = problem.keptAs.section(QLatin1Char('/'), -1);
        // An empty keptBy is read as this computer, as is its own name; with any other name the
        // version set aside is a change made on that other computer.
        if (problem.keptBy.isEmpty() || problem.keptBy == self)
            return PageNetworkSync::tr("changed here and on %1; %1's version taken, this "
                                       "computer's kept as %2")
                .arg(taken, keptAs);
        return PageNetworkSync::tr("changed on %1 and on %2; %2's version taken, %1's kept "
                                   "as %3")
            .arg(problem.keptBy, taken, keptAs);
    }
    case NetworkSyncModel::Problem_NotSent:
        break;
    }
    return PageNetworkSync::tr("the computer did not send it");
}

// What was kept here rather than replaced, apart from what could not be brought up to date.
bool isNote(NetworkSyncModel::ProblemReason reason)
{
    return reason == NetworkSyncModel::Problem_ChangedHere
           || reason == NetworkSyncModel::Problem_Conflict;
}

QString megabytes(qint64 bytes)
{
    // BytesPerMb is a double, so the division keeps its fraction: 1572864 bytes give 1.5, while
    // whole-number division would give 1.
    return LanguageContext::decimalText(bytes / BytesPerMb, 'f', 1);
}

QString transferText(const NetworkSyncModel::SyncTransfer& transfer)
{
    // An empty path means that nothing is being fetched; the empty text then replaces the line of
    // a transfer that has ended.
    if (transfer.path.isEmpty())
        return QString();
    const QString file = transfer.project + QLatin1Char('/') + transfer.path;
    if (transfer.stalled)
        return PageNetworkSync::tr("Stopped answering while sending %1 (%2 of %3 Mb came); "
                                   "asked again while it is heard of")
            .arg(file, megabytes(transfer.done), megabytes(transfer.size));
    // The file under way is the one after those done, so 2 done of 5 reads "file 3 of 5". The
    // bounds keep the end and the empty case sensible: 5 done of 5 stays "file 5 of 5", and 0
    // files reads "file 1 of 1".
    return PageNetworkSync::tr("Fetching %1: %2 of %3 Mb; file %4 of %5, %6 of %7 Mb in all")
        .arg(file, megabytes(transfer.done), megabytes(transfer.size))
        .arg(std::min(transfer.filesDone + 1, std::max(transfer.files, 1)))
        .arg(std::max(transfer.files, 1))
        .arg(megabytes(transfer.bytesDone), megabytes(transfer.bytes));
}

// The label is returned without a parent; the layout it is added to gives it one. Tags such as
// "<br>" in the text make QLabel show it as rich text.
QLabel* subtext(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("subtext"));
    return label;
}
}

// Order matters here: the label, the button and the table of this computer must exist before
// refreshThisComputer, and clientsViewer before the first rebuild, since those methods use them
// without a null check.
PageNetworkSync::PageNetworkSync(NetworkSyncModel* syncModel, QWidget* parent)
    : AbstractPage(parent), model(syncModel)
{
    // The widget pointers stay null on a page without a model, so rebuild, refreshThisComputer,
    // askToEmpty and onClientStateChanged test the model before they touch a widget.
    if (!model)
        return;
    NetworkSyncSettings* settings = model->settings();
    // Read once and kept: rebuild tells this computer from its peers by this name, and the
    // conflict lines use it to tell whose version was set aside.
    hostName = model->localHostName();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new PropertyListControl(settings, QStringLiteral("Enabled"),
                                              PropertyListControl::ViewSingleProperty));
    layout->addWidget(new PropertyListControl(settings, QStringLiteral("ServerMode"),
                                              PropertyListControl::ViewSingleProperty));
    layout->addWidget(subtext(QStringLiteral("<br>") + tr("This computer")));
    thisComputer = new SyncFilesVerboseWidget();
    layout->addWidget(thisComputer);
    auto* replacedRow = new QHBoxLayout();
    replacedLabel = new QLabel();
    emptyReplacedButton = new QPushButton(tr("Empty"));
    emptyReplacedButton->setToolTip(tr("Removes every version kept aside on this computer"));
    replacedRow->addWidget(replacedLabel, 100);
    replacedRow->addWidget(emptyReplacedButton);
    layout->addLayout(replacedRow);
    // Asked first, without waiting on the page; done by the worker at its next step, and
    // the page hears of it when it is done.
    connect(emptyReplacedButton, &QPushButton::clicked, this, &PageNetworkSync::askToEmpty);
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
    // The first fill is a direct call, as the connections above act only when a signal arrives.
    rebuild();

    refreshTimer = new QTimer(this);
    // The age of the last announcement grows without a signal, so the entries are refreshed by
    // time as well, once per RefreshMs, while sync is enabled.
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
    // The timer is null when the page was built without a model.
    if (refreshTimer)
        refreshTimer->stop();
    AbstractPage::deinit();
}

// Brings the entries in line with the found computers: removes those that are gone, adds new ones,
// then updates age and check box on all that remain. It runs on the timer too, so existing widgets
// are reused and keep their file tables.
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
        // Hidden at once, because deleteLater leaves the widget alive until control returns to the
        // event loop.
        gone->hide();
        gone->deleteLater();
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        const QString& computer = it.key();
        // This computer can be among the found ones as well; it then gives the title of the top
        // table and gets no entry of its own.
        if (computer == hostName) {
            thisComputer->setTitle(computer, it.value());
            continue;
        }
        SyncFilesVerboseWidget* widget = clientWidget(computer);
        if (!widget) {
            widget = new SyncFilesVerboseWidget();
            widget->setEnableVisible(true);
            // A new entry knows nothing of its computer yet; its state and file table come through
            // onClientStateChanged.
            widget->setConnected(false);
            widget->setState(SyncFilesVerboseWidget::FileModel_Unknown);
            widget->setTitle(computer, it.value());
            clientWidgets.append(widget);
            // The lambda holds its own copy of the name, since the key it is taken from goes away
            // with the local map when rebuild returns.
            connect(widget, &SyncFilesVerboseWidget::toggled, settings,
                    [settings, computer](bool on) { settings->setClientEnabled(computer, on); },
                    Qt::DirectConnection);
            clientsViewer->add(widget);
        }
        const auto last = seen.constFind(computer);
        // -1 stands for a computer with no recorded announcement. The age is in milliseconds and
        // is capped before the narrowing to int, which would overflow after about 24 days.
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

QString PageNetworkSync::replacedText() const
{
    // The label is missing on a page without a model; the text is empty then.
    return replacedLabel ? replacedLabel->text() : QString();
}

QMessageBox* PageNetworkSync::emptyQuestionBox() const
{
    return emptyQuestion;
}

void PageNetworkSync::askToEmpty()
{
    // One question at a time: emptyQuestion is a QPointer, so it turns null by itself when the
    // closed box is deleted, and the button can ask again.
    if (!model || emptyQuestion)
        return;
    // What the question counts is what goes: a version kept aside while it is open stays.
    const QList<SyncReplacedStore::Held> counted = model->replacedHeld();
    qint64 bytes = 0;
    for (const SyncReplacedStore::Held& version : counted)
        bytes += version.bytes;
    auto* box = new QMessageBox(QMessageBox::Question, tr("Remove the versions kept aside?"),
                                tr("Remove the %1 versions replaced by newer ones and kept aside "
                                   "on this computer? This frees %2 Mb; they cannot be brought "
                                   "back.")
                                    .arg(counted.size())
                                    .arg(megabytes(bytes)),
                                QMessageBox::NoButton, this);
    box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    // Cancel is the default button, so pressing Enter by habit removes nothing.
    box->setDefaultButton(box->addButton(QMessageBox::Cancel));
    box->setAttribute(Qt::WA_DeleteOnClose);
    emptyQuestion = box;
    // The list counted for the question is captured by value and handed to the model as it is, so
    // the number and size the user agreed to belong to the same versions that are passed on.
    connect(box, &QMessageBox::finished, this, [this, box, counted]() {
        if (box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole) {
            model->emptyReplaced(counted);
            // Disabled right away, since the removal happens later; refreshThisComputer sets the
            // button again from the number of versions then held.
            emptyReplacedButton->setEnabled(false);
        }
    });
    // open() returns at once and the answer arrives through finished, so the code after this call
    // must not expect a result.
    box->open();
}

// Fills the top part in two steps: the kept-aside versions and the building state are set on each
// call, the file table and the notes only once an index is ready.
void PageNetworkSync::refreshThisComputer()
{
    if (!model)
        return;
    const int versions = model->replacedVersions();
    replacedLabel->setText(tr("Versions replaced by newer ones, kept aside: %1 (%2 Mb)")
                               .arg(versions)
                               .arg(megabytes(model->replacedBytes())));
    emptyReplacedButton->setEnabled(versions > 0);
    thisComputer->setState(model->isBuilding() ? SyncFilesVerboseWidget::FileModel_Building
                                               : SyncFilesVerboseWidget::FileModel_Ready);
    // The index built last is what peers are offered while the next is built.
    if (!model->isIndexReady())
        return;
    fillFileTable(thisComputer, model->projectNames(), model->localFiles());
    QStringList unknown;
    for (const QString& copy : model->copiesOfUnknownOrigin()) {
        // After MaxProblemLines copies the rest is given as a number: of 25 copies, 20 are listed
        // and the last line reads "... and 5 more".
        if (unknown.size() == MaxProblemLines) {
            unknown.append(tr("... and %1 more")
                               .arg(model->copiesOfUnknownOrigin().size() - MaxProblemLines));
            break;
        }
        unknown.append(copy + QStringLiteral(": ")
                       + tr("where it came from is not known here; offered to no other "
                            "computer"));
    }
    // Kept in earlier runs too: the copy book remembers what each was kept from, and whose
    // change it holds.
    const QList<NetworkSyncModel::ConflictCopy> kept = model->conflictCopies();
    for (const NetworkSyncModel::ConflictCopy& copy : kept) {
        // The limit covers both kinds of line together. After 25 copies of unknown origin the list
        // already has 21 lines, so 19 conflict copies still fit; without such copies there is room
        // for 40.
        if (unknown.size() >= 2 * MaxProblemLines)
            break;
        unknown.append(copy.path + QStringLiteral(": ")
                       + (copy.keptBy.isEmpty()
                              ? tr("this computer's version of %1, kept when it changed here "
                                   "and on another computer")
                                    .arg(copy.copyOf)
                              : tr("the version of %1 changed on %2, kept when it changed "
                                   "elsewhere too")
                                    .arg(copy.copyOf, copy.keptBy)));
    }
    // Nothing is synced while the record of copies cannot be read.
    const QString unreadable = model->copyBookError();
    // Put in front of the other notes, because it explains why nothing is being synced at all.
    if (!unreadable.isEmpty())
        unknown.prepend(tr("Network sync is stopped: the record of where copies came from "
                           "cannot be read (%1). It is left as it is; nothing is synced "
                           "until it can be read.")
                            .arg(unreadable));
    thisComputer->setNotes(unknown);
}

// Updates one existing entry from the model's present record of that computer. The signal carries
// just the name, so several queued signals may show the same, latest state. A computer without an
// entry is passed over; creating entries is left to rebuild.
void PageNetworkSync::onClientStateChanged(QString computerName)
{
    if (!model)
        return;
    SyncFilesVerboseWidget* widget = clientWidget(computerName);
    if (!widget)
        return;
    const NetworkSyncModel::SyncClient client = model->client(computerName);
    widget->setTransfer(transferText(client.transfer));
    // What the last pass could not bring or kept, while the next one goes on.
    QStringList first;
    // The shared id and the list fault below add at most one line each, so `first` never holds
    // more than two and stays well under MaxProblemLines.
    switch (client.sharedId) {
    case NetworkSyncModel::SharedId_TookNew:
        first.append(tr("went by this computer's installation id (a copied settings "
                        "folder or a cloned computer); this computer took a new one"));
        break;
    case NetworkSyncModel::SharedId_PeerTakesNew:
        first.append(tr("went by this computer's installation id (a copied settings "
                        "folder or a cloned computer); it takes a new one"));
        break;
    case NetworkSyncModel::SharedId_ToldTookNew:
        first.append(tr("found another computer going by this computer's installation id "
                        "(a copied settings folder or a cloned computer); this computer "
                        "took a new one"));
        break;
    case NetworkSyncModel::SharedId_Twins:
        first.append(tr("answers with the same installation id as %1 (a copied settings "
                        "folder or a cloned computer); nothing of either is taken until one "
                        "of them takes a new id")
                         .arg(client.twinOf));
        break;
    case NetworkSyncModel::SharedId_Itself:
        first.append(tr("is this computer; it is not asked"));
        break;
    case NetworkSyncModel::SharedId_None:
        break;
    }
    switch (client.listFault) {
    case NetworkSyncModel::ListFault_TooLong:
        first.append(tr("its file lists are longer than a pass takes (at the list of %1): "
                        "none was taken; they are asked again after the wait between passes")
                         .arg(client.listFaultProject));
        break;
    case NetworkSyncModel::ListFault_Stuck:
        first.append(tr("its file list of %1 does not go on: a page did not start where the "
                        "one before ended; none was taken; it is asked again after the wait "
                        "between passes")
                         .arg(client.listFaultProject));
        break;
    case NetworkSyncModel::ListFault_None:
        break;
    }
    // Both lists go in together; setProblems sorts them by reason into problems and notes, not by
    // the list they came from.
    setProblems(widget, client.problems + client.conflicts, first, hostName);
    switch (client.state) {
    case NetworkSyncModel::Client_AskedForProjects:
        // Shown as building whether or not the peer said so, since its new lists have not come
        // yet. The table is filled here only when the peer reports that it is building; otherwise
        // the rows stay as they are.
        widget->setState(SyncFilesVerboseWidget::FileModel_Building);
        // The lists it gave last, while it builds new ones, and what the last pass left.
        if (client.peerBuilding)
            fillFileTable(widget, client.projects, client.structure);
        break;
    case NetworkSyncModel::Client_AskedForStructure:
    case NetworkSyncModel::Client_FetchingFiles:
    case NetworkSyncModel::Client_Synced:
        // A peer may go on building during these steps, so the state follows its flag while the
        // table shows the lists it gave last.
        widget->setState(client.peerBuilding ? SyncFilesVerboseWidget::FileModel_Building
                                             : SyncFilesVerboseWidget::FileModel_Ready);
        fillFileTable(widget, client.projects, client.structure);
        break;
    case NetworkSyncModel::Client_UnknownState:
        break;
    }
}

// Sums the entries of each project into a row and the projects into the total row. It uses no
// member of the page, so it serves this computer's table and those of the peers alike.
void PageNetworkSync::fillFileTable(SyncFilesVerboseWidget* widget,
                                    const QStringList& projectNames, const SyncStructure& files)
{
    int totalFiles = 0;
    int totalUnsynced = 0;
    qint64 totalBytes = 0;
    qint64 totalUnsyncedBytes = 0;
    for (const QString& project : projectNames) {
        // A project without a list sets no row and adds nothing to the totals, which differs from
        // an empty list: that one gives a row of zeros.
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
            // An entry adds to the unsynced count only while bytes of it are missing, so count and
            // size in a row come from the same entries.
            if (missing > 0) {
                unsynced += entry->unsyncedCount();
                unsyncedBytes += missing;
            }
        }
        // Sums stay in whole bytes and are converted only when handed over: 3145728 bytes with
        // 1048576 missing are passed as 3.0 and 1.0.
        widget->setRow(project, count, bytes / BytesPerMb, unsynced, unsyncedBytes / BytesPerMb,
                       false);
        totalFiles += count;
        totalUnsynced += unsynced;
        totalBytes += bytes;
        totalUnsyncedBytes += unsyncedBytes;
    }
    // Set even when no project had a list; the totals are then zero and replace those of an
    // earlier call.
    widget->setRow(TotalRow, totalFiles, totalBytes / BytesPerMb, totalUnsynced,
                   totalUnsyncedBytes / BytesPerMb, true);
}

void PageNetworkSync::setProblems(SyncFilesVerboseWidget* widget,
                                  const QList<NetworkSyncModel::SyncProblem>& problems,
                                  const QStringList& first, const QString& self)
{
    // Index 0 holds the problems, index 1 the notes; `left` counts what did not fit, separately
    // for each, so a long run of notes cannot push out problems.
    QStringList lines[2] = {first, {}};
    int left[2] = {0, 0};
    for (const NetworkSyncModel::SyncProblem& problem : problems) {
        const int kind = isNote(problem.reason) ? 1 : 0;
        // Lines from `first` use up room as well: with one of them and 25 problems, 19 problems
        // are listed and the closing line reads "... and 6 more".
        if (lines[kind].size() == MaxProblemLines) {
            ++left[kind];
            continue;
        }
        lines[kind].append(problem.project + QLatin1Char('/') + problem.path
                           + QStringLiteral(": ") + reasonText(problem, widget->name(), self));
    }
    for (int kind = 0; kind < 2; ++kind) {
        if (left[kind] > 0)
            lines[kind].append(tr("... and %1 more").arg(left[kind]));
    }
    // Both are set even when empty, so lines from an earlier pass do not stay behind.
    widget->setProblems(lines[0]);
    widget->setNotes(lines[1]);
}
