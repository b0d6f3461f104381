#include "support/TestMain.h"

#include "support/LoopbackHttpPeer.h"
#include "support/SyncFixture.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {
// The source of the record, the lab's server, a laptop and another client; of two
// computers, the source and the laptop.
enum { Alpha, Beta, Gamma, Delta };
const QStringList Names{"alpha", "beta", "gamma", "delta"};
const QStringList TwoNames{"alpha", "gamma"};
const QString Project = QStringLiteral("Sorvika");
const QString Record = QStringLiteral("r/rec.edf");
const QString SideFile = QStringLiteral("r/rec.edf.settings");

// (puller, source)
using Pull = QPair<int, int>;
using Pulls = QList<Pull>;

// A file's path at its source: a copy lies below one "Shared" folder per computer that
// passed it on.
QString sourcePath(QString path)
{
    while (path.startsWith(QStringLiteral("Shared/")))
        path.remove(0, 7);
    return path;
}

const QRegularExpression& conflictMark()
{
    static const QRegularExpression mark(
        QStringLiteral(R"( \(changed on (.+?) \d{4}-\d\d-\d\d \d\d-\d\d-\d\d\))"));
    return mark;
}

// The name of a version kept beside, as every computer can be compared by: the path it has
// at its source with the computer named in the mark, without the time.
QString keptName(const QString& path)
{
    QString at = sourcePath(path);
    const QRegularExpressionMatch mark = conflictMark().match(at);
    if (mark.hasMatch())
        at.replace(mark.capturedStart(), mark.capturedLength(),
                   " (changed on " + mark.captured(1) + ")");
    return at;
}

// What a computer holds of the project, as every computer can be compared by: the files at
// their places by the path they have at their source, and the versions kept beside them by
// that path, the computer named in the mark, and their content.
struct Holding
{
    QMap<QString, QByteArray> placed;
    QMultiMap<QString, QByteArray> beside;
    // The names of the versions kept beside, as they lie.
    QStringList besideNames;

    bool operator==(const Holding& other) const
    {
        return placed == other.placed && beside == other.beside;
    }

    // The holding without the versions kept beside under `names` (as keptName gives them).
    Holding without(const QStringList& names) const
    {
        Holding rest = *this;
        for (const QString& name : names)
            rest.beside.remove(name);
        rest.besideNames.removeIf(
            [&names](const QString& lying) { return names.contains(keptName(lying)); });
        return rest;
    }
};

QString describe(const Holding& holding)
{
    QStringList lines;
    for (auto it = holding.placed.cbegin(); it != holding.placed.cend(); ++it)
        lines << it.key() + " = " + QString::fromUtf8(it.value());
    for (auto it = holding.beside.cbegin(); it != holding.beside.cend(); ++it)
        lines << "beside " + it.key() + " = " + QString::fromUtf8(it.value());
    return lines.join("; ");
}

// Computers of network sync in one process, each stepped by the test alone, in the order
// it chooses: a pass of one computer over another runs the engine's own steps (its index,
// the peer's project names and lists, the landing of each file) on a thread of its own,
// while the peer's command server answers on this one.
class Lab
{
public:
    Lab(const QStringList& labNames, const Pulls& labPulls) : names(labNames), pulls(labPulls)
    {
        const int count = int(names.size());
        for (int n = 0; n < count; ++n) {
            sides.push_back(std::make_unique<SyncSide>(
                names.at(n), [this](NetworkSyncModel::Options& options) {
                    options.startWorker = false;
                    options.resyncAfterMs = 0;
                    options.reindexAfterMs = 600000;
                    options.peerPortOf = [this](const QString& peer) {
                        QMutexLocker lock(&portLock);
                        return ports.value(peer);
                    };
                }));
            serve(n);
        }
        for (int n = 0; n < count; ++n)
            trustAll(n);
    }
    ~Lab()
    {
        for (auto& side : sides)
            side->model->shutdown();
    }

    SyncSide& side(int n) { return *sides.at(std::size_t(n)); }
    int size() const { return int(sides.size()); }

    // Writes a file at its source, or a copy's place elsewhere, as an editor saves it.
    void write(int n, const QString& path, const QByteArray& bytes)
    {
        side(n).write(Project, path, bytes);
    }

    // The place of the copy of the source's file on a computer (not a version kept beside).
    QString placeOf(int n, const QString& originPath)
    {
        const QMap<QString, QByteArray> files = contentsBelow(side(n).folder(Project));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (it.key().startsWith(QStringLiteral("Shared/")) && sourcePath(it.key()) == originPath)
                return it.key();
        }
        return QString();
    }

    // The computer's index is built anew, as it is once it sees a change.
    bool refresh(int n)
    {
        if (down.contains(n))
            return true;
        side(n).settings()->setServerMode(false);
        side(n).model->requestRebuild();
        return stepOn(n);
    }

    // A whole pass of `puller` over `source`, from asking its projects to the last file.
    bool pass(int puller, int source)
    {
        return beginPass(puller, source) && endPass(puller, source);
    }
    // The projects and the lists of a pass; its files come at endPass.
    bool beginPass(int puller, int source)
    {
        if (!refresh(source) || !aim(puller, source))
            return false;
        for (int step = 0; step < 40; ++step) {
            const NetworkSyncModel::ClientSyncState state = stateOf(puller, source);
            if (state == NetworkSyncModel::Client_AskedForStructure)
                return true;
            if (!stepOn(puller))
                return false;
        }
        return false;
    }
    bool endPass(int puller, int source)
    {
        if (!aim(puller, source))
            return false;
        for (int step = 0; step < 40; ++step) {
            if (!stepOn(puller))
                return false;
            if (stateOf(puller, source) == NetworkSyncModel::Client_Synced) {
                side(puller).settings()->setServerMode(false);
                return refresh(puller);
            }
        }
        return false;
    }
    // The steps of a pass that cannot end: the source takes each request and answers
    // nothing. The connection is dropped once the request is there, as the puller's wait
    // would end it, so that a loaded machine waits for the request, not for a time.
    bool tryPass(int puller, int source)
    {
        const auto dropAsked = [this]() {
            if (!silent || silent->requests.isEmpty())
                return;
            silent->requests.clear();
            for (QTcpSocket* socket : silent->findChildren<QTcpSocket*>())
                socket->abort();
        };
        return aim(puller, source) && stepOn(puller, dropAsked) && stepOn(puller, dropAsked);
    }
    const QString& nameOf(int n) const { return names.at(n); }

    // The program is ended, and started again on its folders.
    void off(int n)
    {
        side(n).model->shutdown();
        side(n).server.reset();
        setPort(n, 0);
        down.insert(n);
    }
    void on(int n)
    {
        side(n).restart();
        down.remove(n);
        serve(n);
        trustAll(n);
    }
    // The program stops where it is: its server takes connections and answers nothing, and
    // it makes no step, until it goes on from where it stopped.
    void freeze(int n)
    {
        side(n).server.reset();
        silent = std::make_unique<LoopbackHttpPeer>();
        silent->setSilent(true);
        setPort(n, silent->port());
        down.insert(n);
    }
    void thaw(int n)
    {
        silent.reset();
        down.remove(n);
        serve(n);
    }

    // Every computer pulls from each of its sources in turn, until a whole round changes
    // nothing.
    bool settle()
    {
        QList<Holding> before;
        for (int round = 0; round < 10; ++round) {
            for (const Pull& pull : std::as_const(pulls)) {
                if (!pass(pull.first, pull.second))
                    return false;
            }
            QList<Holding> now;
            for (int n = 0; n < size(); ++n)
                now.append(holding(n));
            if (now == before)
                return true;
            before = now;
        }
        return false;
    }

    bool pulls_(int n) const
    {
        return std::any_of(pulls.cbegin(), pulls.cend(),
                           [n](const Pull& pull) { return pull.first == n; });
    }

    Holding holding(int n)
    {
        Holding found;
        const QMap<QString, QByteArray> files = contentsBelow(side(n).folder(Project));
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString at = sourcePath(it.key());
            if (!conflictMark().match(at).hasMatch()) {
                found.placed.insert(at, it.value());
                continue;
            }
            found.besideNames << at;
            found.beside.insert(keptName(at), it.value());
        }
        found.besideNames.sort();
        return found;
    }

private:
    void serve(int n)
    {
        setPort(n, side(n).serve());
    }
    void setPort(int n, int port)
    {
        QMutexLocker lock(&portLock);
        ports.insert(names.at(n), port);
    }
    void trustAll(int n)
    {
        // Every computer of the lab answers every other; who pulls from whom is the test's.
        for (int peer = 0; peer < size(); ++peer) {
            if (peer != n)
                side(n).trust(names.at(peer));
        }
        side(n).settings()->setServerMode(false);
    }
    // The puller asks this source alone, heard of just now.
    bool aim(int puller, int source)
    {
        if (down.contains(puller))
            return false;
        SyncSide& from = side(puller);
        for (int peer = 0; peer < size(); ++peer) {
            if (peer == puller)
                continue;
            from.settings()->setClientEnabled(names.at(peer), peer == source);
        }
        from.model->discovery()->recordAnnouncement(names.at(source), QStringLiteral("127.0.0.1"),
                                                    QHostAddress(QHostAddress::LocalHost));
        from.settings()->setServerMode(true);
        return true;
    }
    NetworkSyncModel::ClientSyncState stateOf(int puller, int source)
    {
        return side(puller).model->client(names.at(source)).state;
    }
    // One step of the engine, on a thread of its own while this one serves its peers;
    // `meanwhile` runs here while it waits.
    bool stepOn(int n, const std::function<void()>& meanwhile = {})
    {
        std::atomic<bool> done{false};
        NetworkSyncModel* model = side(n).model.get();
        std::thread worker([model, &done]() {
            model->syncStep();
            done = true;
        });
        const bool ended = waitFor([&done, &meanwhile]() {
            if (meanwhile)
                meanwhile();
            return done.load();
        });
        worker.join();
        return ended;
    }

    QStringList names;
    Pulls pulls;
    std::vector<std::unique_ptr<SyncSide>> sides;
    QSet<int> down;
    std::unique_ptr<LoopbackHttpPeer> silent;
    QMutex portLock;
    QMap<QString, int> ports;
};

enum Laptop { Off, Frozen, Slow };
enum Edited { Before, Between, After };

struct Scenario
{
    int count = 3;
    Pulls pulls;
    Laptop laptop = Off;
    Edited edited = Before;
    // The passes once the laptop is back, taken in every order.
    Pulls pending;
};

// Two computers: the laptop pulls from the source. Three: each pulls from the two others.
// Four: three clients around the lab's server, the laptop among them.
Scenario scenarioOf(int count, Laptop laptop, Edited edited)
{
    Scenario s;
    s.count = count;
    s.laptop = laptop;
    s.edited = edited;
    if (count == 2) {
        s.pulls = {{1, 0}};
        s.pending = {{1, 0}};
    } else if (count == 3) {
        s.pulls = {{Beta, Alpha}, {Beta, Gamma}, {Gamma, Alpha}, {Gamma, Beta}, {Alpha, Beta},
                   {Alpha, Gamma}};
        s.pending = {{Beta, Gamma}, {Gamma, Beta}, {Gamma, Alpha}};
    } else {
        s.pulls = {{Beta, Alpha}, {Beta, Gamma}, {Beta, Delta}, {Gamma, Beta}, {Delta, Beta},
                   {Alpha, Beta}};
        s.pending = {{Beta, Gamma}, {Gamma, Beta}, {Delta, Beta}};
    }
    return s;
}

// How far the computers agree at the end of one order of arrival.
struct Agreement
{
    // The newest version at the place on every computer.
    bool placed = false;
    // The same versions beside it on every computer that pulls copies, the laptop's edit
    // among them.
    bool beside = false;
    // Under the same names.
    bool named = false;
};

// What one order of arrival ended with; empty when every computer agrees on what it holds.
QString runOrder(const Scenario& s, const Pulls& order, Agreement& agrees)
{
    agrees = {};
    // With two computers the laptop is the second, and pulls from the source.
    const int laptop = s.count == 2 ? 1 : Gamma;
    const int server = s.count == 2 ? Alpha : Beta;
    Lab lab(s.count == 2 ? TwoNames : Names.mid(0, s.count), s.pulls);
    lab.write(Alpha, Record, "the recording");
    lab.write(Alpha, SideFile, "analysed at the source");
    if (!lab.refresh(Alpha) || !lab.settle())
        return "no quiet before";

    int corrections = 0;
    const auto correct = [&]() {
        lab.write(Alpha, SideFile, "corrected at the source #" + QByteArray::number(++corrections));
        return lab.refresh(Alpha) && (server == Alpha || lab.pass(server, Alpha));
    };
    const QByteArray edit = "edited on the laptop";
    const QString copy = lab.placeOf(laptop, SideFile);
    if (copy.isEmpty())
        return "no copy on the laptop";
    // The laptop's user saves a change into its copy; a slow laptop has taken the server's
    // lists just before, and brings their files only once it is back.
    const auto editCopy = [&]() {
        if (s.laptop == Slow && !lab.beginPass(laptop, server))
            return false;
        lab.write(laptop, copy, edit);
        return true;
    };

    if (s.laptop == Off)
        lab.off(laptop);
    else if (s.laptop == Frozen)
        lab.freeze(laptop);
    bool done = true;
    switch (s.edited) {
    case Before:
        done = editCopy() && correct();
        break;
    case Between:
        done = correct() && editCopy() && correct();
        break;
    case After:
        done = correct() && correct() && editCopy();
        break;
    }
    if (!done)
        return "a correction or the edit did not come";
    // The server asks the frozen laptop in vain.
    if (s.laptop == Frozen && s.count > 2)
        lab.tryPass(Beta, laptop);
    if (s.laptop == Off)
        lab.on(laptop);
    else if (s.laptop == Frozen)
        lab.thaw(laptop);
    else if (!lab.endPass(laptop, server))
        return "the slow pass did not end";
    for (const Pull& pull : order) {
        if (!lab.pass(pull.first, pull.second))
            return QString("no pass of %1 over %2").arg(lab.nameOf(pull.first),
                                                        lab.nameOf(pull.second));
    }
    if (!lab.settle())
        return "no quiet after";

    // Every computer that pulls copies holds the same at every place and beside it; the
    // source's correction, made last, is at the place everywhere, its own folder included;
    // the laptop's edit is kept beside it everywhere, named after the laptop.
    const QByteArray newest = "corrected at the source #" + QByteArray::number(corrections);
    const QString besideName =
        QString(SideFile).replace(".edf.settings", " (changed on gamma).edf.settings");
    QStringList broken;
    QString first;
    Holding agreed;
    agrees = {true, true, true};
    for (int n = 0; n < lab.size(); ++n) {
        const Holding held = lab.holding(n);
        if (held.placed.value(SideFile) != newest) {
            broken << lab.nameOf(n) + " holds " + QString::fromUtf8(held.placed.value(SideFile))
                          + " at the place";
            agrees.placed = false;
        }
        // The source takes back no copy of its own file, nor a version kept beside one.
        if (n == Alpha || !lab.pulls_(n))
            continue;
        if (first.isEmpty()) {
            first = lab.nameOf(n);
            agreed = held;
        }
        if (!held.beside.contains(besideName, edit)) {
            broken << lab.nameOf(n) + " keeps no laptop's edit beside: " + describe(held);
            agrees.beside = false;
        } else if (!(held == agreed)) {
            broken << lab.nameOf(n) + " holds " + describe(held) + "; " + first + " holds "
                          + describe(agreed);
            agrees.beside = agrees.beside && held.beside == agreed.beside;
            agrees.placed = agrees.placed && held.placed == agreed.placed;
        }
        if (held.besideNames != agreed.besideNames)
            agrees.named = false;
    }
    agrees.named = agrees.named && agrees.beside;
    return broken.join("; ");
}

// The field's ways of making versions apart, each on computers that pulled the record and
// its side file from the source already.
enum Field {
    SameEdit,
    ThreeVersions,
    LaptopDayAhead,
    LaptopHourBehind,
    ClockJumpsBack,
    DeletedWhileEdited,
    RecordDeletedWhileEdited,
    KeptVersionEdited,
    RenamedDuringConflict,
    CompanionAddedTwice,
    KeptVersionEditedTwice,
    KeptVersionRemovedWhileEdited,
    CompanionAddedTwiceThenAtSource,
    CompanionAddedAlike,
    MovedWhileLaptopOff,
    KeptVersionEditedTwiceLaptopOff,
    KeptVersionEditedTwiceLaptopFrozen,
    KeptRecordEditedTwice,
    KeptRecordAndSideFileEditedApart,
    KeptVersionEditedThenPlaceRestored,
    KeptRecordRemovedWhileSideFileEdited,
    SideFileAndMarksEditedApartAgain,
    KeptVersionCopiedToPlaceAndRemoved,
    KeptSideFileRemovedWhileMarksEdited,
    PlaceRemovedWhileKeptSideFileEdited,
    KeptVersionEditedTwiceOnServerThenRemoved,
    KeptRemovedOnServerWhileLaptopOffEdits,
    KeptRemovedOnServerAfterLaptopsEdit,
    KeptTakenIn,
    KeptTakenInThenPlaceEdited,
    KeptTakenInHalfPulledThenPlaceEdited,
    KeptTakenInWhilePlaceEditedElsewhere,
    KeptTakenInWhileKeptSideEdited,
    KeptTakenInThenRestored,
    KeptTakenInOnTwo,
};

// How the passes after the versions were made meet the field.
enum Twist {
    Plain,
    // The puller's program is ended and started again on its folders after each pass.
    RestartAfterPasses,
};

// Writes a file as an editor on a computer whose clock is `offsetMs` off saves it.
void writeAt(Lab& lab, int n, const QString& path, const QByteArray& bytes, qint64 offsetMs)
{
    lab.write(n, path, bytes);
    QFile file(lab.side(n).folder(Project) + path);
    if (offsetMs != 0 && file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc().addMSecs(offsetMs),
                         QFileDevice::FileModificationTime);
}

// Makes the versions of `field` on computers that pulled the record already, then lets the
// passes come in `order` and every computer pull until all is quiet; empty when every
// computer that pulls copies holds the same under the same names, each version made (and
// not removed or edited over by its user) among them. `lost` hears the versions some computer
// lacks.
QString runField(Field field, int count, const Pulls& order, QByteArrayList& lost,
                 Twist twist = Plain)
{
    Lab lab(Names.mid(0, count), scenarioOf(count, Off, Before).pulls);
    lab.write(Alpha, Record, "the recording");
    const bool companionAdded = field == CompanionAddedTwice
                                || field == CompanionAddedTwiceThenAtSource
                                || field == CompanionAddedAlike;
    if (!companionAdded)
        lab.write(Alpha, SideFile, "analysed at the source");
    // A record with two companions, kept beside as one version of three files.
    const bool withMarks = field == KeptRecordAndSideFileEditedApart
                           || field == KeptRecordRemovedWhileSideFileEdited
                           || field == SideFileAndMarksEditedApartAgain
                           || field == KeptSideFileRemovedWhileMarksEdited
                           || field == PlaceRemovedWhileKeptSideFileEdited
                           || field >= KeptTakenIn;
    if (withMarks)
        lab.write(Alpha, QStringLiteral("r/rec.log"), "marks at the source");
    if (!lab.refresh(Alpha) || !lab.settle())
        return "no quiet before";
    const int other = count == 4 ? Delta : Beta;
    const QString copyOf = lab.placeOf(Gamma, Record);
    const auto sideFileOf = [&lab](int n) {
        return QString(lab.placeOf(n, Record)).replace(".edf", ".edf.settings");
    };
    const QString copy = sideFileOf(Gamma);
    const QString otherCopy = sideFileOf(other);
    QByteArrayList expected;
    // A version kept beside that a computer's user removed: removed there alone, since no
    // computer passes a removal on (a peer's list tells what it holds, never what it
    // removed), and taken back there from no computer that still holds it. Every other
    // computer keeps the version of it it took last, named in `keptElsewhere`.
    int removedOn = -1;
    QStringList removedNames;
    QMap<int, QByteArray> keptElsewhere;
    const auto edit = [&](int n, const QString& path, const QByteArray& bytes,
                          qint64 offsetMs = 0) {
        writeAt(lab, n, path, bytes, offsetMs);
        expected << bytes;
        return lab.refresh(n);
    };
    const qint64 hour = 3600 * 1000;
    bool done = true;
    switch (field) {
    case SameEdit:
        done = edit(Gamma, copy, "the same fix") && edit(other, otherCopy, "the same fix");
        break;
    case ThreeVersions:
        done = edit(Gamma, copy, "gamma's") && edit(other, otherCopy, "other's")
               && edit(Alpha, SideFile, "alpha's");
        if (count == 4)
            done = done && edit(Beta, sideFileOf(Beta), "beta's");
        break;
    case LaptopDayAhead:
        done = edit(Gamma, copy, "gamma's", 24 * hour) && edit(other, otherCopy, "other's");
        break;
    case LaptopHourBehind:
        done = edit(other, otherCopy, "other's") && edit(Gamma, copy, "gamma's", -hour);
        break;
    case ClockJumpsBack:
        done = edit(Gamma, copy, "gamma's first", 24 * hour)
               && edit(Gamma, copy, "gamma's second", -hour) && edit(other, otherCopy, "other's");
        expected.removeAll("gamma's first");
        break;
    case DeletedWhileEdited:
        done = QFile::remove(lab.side(Gamma).folder(Project) + copy) && lab.refresh(Gamma)
               && edit(other, otherCopy, "other's");
        break;
    case RecordDeletedWhileEdited:
        done = QFile::remove(lab.side(Gamma).folder(Project) + copy)
               && QFile::remove(lab.side(Gamma).folder(Project) + copyOf) && lab.refresh(Gamma)
               && edit(other, otherCopy, "other's");
        break;
    case KeptVersionEdited:
    case KeptVersionEditedTwice:
    case KeptVersionRemovedWhileEdited:
    case KeptVersionEditedTwiceLaptopOff:
    case KeptVersionEditedTwiceLaptopFrozen:
    case KeptRecordEditedTwice:
    case KeptRecordAndSideFileEditedApart:
    case KeptVersionEditedThenPlaceRestored:
    case KeptRecordRemovedWhileSideFileEdited:
    case SideFileAndMarksEditedApartAgain:
    case KeptVersionCopiedToPlaceAndRemoved:
    case KeptSideFileRemovedWhileMarksEdited:
    case PlaceRemovedWhileKeptSideFileEdited:
    case KeptVersionEditedTwiceOnServerThenRemoved:
    case KeptRemovedOnServerWhileLaptopOffEdits:
    case KeptRemovedOnServerAfterLaptopsEdit:
    case KeptTakenIn:
    case KeptTakenInThenPlaceEdited:
    case KeptTakenInHalfPulledThenPlaceEdited:
    case KeptTakenInWhilePlaceEditedElsewhere:
    case KeptTakenInWhileKeptSideEdited:
    case KeptTakenInThenRestored:
    case KeptTakenInOnTwo: {
        done = edit(Gamma, copy, "gamma's") && edit(other, otherCopy, "other's") && lab.settle();
        // The side file kept beside, or the record kept with it.
        const QString keptEnding =
            field == KeptRecordEditedTwice || withMarks ? ".edf" : ".settings";
        const auto keptOn = [&lab, &keptEnding](int n) {
            QString keptHere;
            for (const QString& name : lab.holding(n).besideNames) {
                if (name.endsWith(keptEnding))
                    keptHere = name;
            }
            const QMap<QString, QByteArray> files = contentsBelow(lab.side(n).folder(Project));
            QString path;
            for (auto it = files.cbegin(); it != files.cend(); ++it) {
                if (!keptHere.isEmpty() && sourcePath(it.key()) == keptHere)
                    path = it.key();
            }
            return path;
        };
        const QString path = keptOn(other);
        const QString pathOnGamma = keptOn(Gamma);
        if (path.isEmpty() || pathOnGamma.isEmpty())
            return "no version kept beside";
        // The version edited over is followed by the edit, as any content by its next one.
        expected.removeAll(fileContent(lab.side(other).folder(Project) + path));
        // The version kept beside changed on gamma, and gamma's user puts the content it
        // came with back at the copy's place while the other computer saves a later one
        // there: gamma's content at the place is a version of its own, not the one kept.
        if (field == KeptVersionEditedThenPlaceRestored) {
            const QByteArray keptAsItCame =
                fileContent(lab.side(Gamma).folder(Project) + pathOnGamma);
            expected.removeAll(fileContent(lab.side(other).folder(Project) + otherCopy));
            done = done && edit(Gamma, pathOnGamma, "the kept version edited on gamma")
                   && edit(Gamma, copy, keptAsItCame) && edit(other, otherCopy, "other's second");
            break;
        }
        const QString folderOfGamma = lab.side(Gamma).folder(Project);
        if (field == KeptVersionCopiedToPlaceAndRemoved) {
            // Gamma's user takes the version kept beside as the one: its content goes to the
            // copy's place and the version beside is removed. Its content lies at the place
            // everywhere; the version beside is gone from gamma alone, every other computer
            // keeping it as it was.
            const QByteArray keptContent = fileContent(folderOfGamma + pathOnGamma);
            expected.removeAll(fileContent(lab.side(other).folder(Project) + otherCopy));
            done = done && edit(Gamma, copy, keptContent)
                   && QFile::remove(folderOfGamma + pathOnGamma) && lab.refresh(Gamma);
            removedOn = Gamma;
            removedNames << keptName(pathOnGamma);
            for (int n = Beta; n < count; ++n) {
                if (n != Gamma)
                    keptElsewhere.insert(n, keptContent);
            }
            break;
        }
        if (field == PlaceRemovedWhileKeptSideFileEdited) {
            // Gamma's user removes the copy at the place, record, side file and marks, while
            // the other computer changes the side file of the version kept beside it: the
            // copy of the source's record comes back to its place, whichever computer passes
            // it on, and the change is kept beside it, one version on every computer.
            const QString keptSide = QString(path).replace(".edf", ".edf.settings");
            expected.removeAll(fileContent(lab.side(other).folder(Project) + keptSide));
            done = done && QFile::remove(folderOfGamma + copy)
                   && QFile::remove(folderOfGamma + copyOf)
                   && QFile::remove(folderOfGamma + QString(copyOf).replace(".edf", ".log"))
                   && lab.refresh(Gamma) && edit(other, keptSide, "the kept side file edited");
            break;
        }
        if (field == KeptVersionEditedTwiceOnServerThenRemoved) {
            // The server's user changes the version kept beside twice, delta taking the first
            // change, then removes it: beta keeps none, and takes none back from delta, whose
            // copy its removal followed; delta keeps the server's first change, and the laptop,
            // which pulls from the server alone, the version before it.
            const QString onBeta = keptOn(Beta);
            if (onBeta.isEmpty())
                return "no version kept beside on beta";
            const QString folderOfBeta = lab.side(Beta).folder(Project);
            const QByteArray before = fileContent(folderOfBeta + onBeta);
            expected.removeAll(before);
            done = done && edit(Beta, onBeta, "beta's first") && lab.pass(Delta, Beta)
                   && edit(Beta, onBeta, "beta's second")
                   && QFile::remove(folderOfBeta + onBeta) && lab.refresh(Beta);
            expected.removeAll("beta's first");
            expected.removeAll("beta's second");
            removedOn = Beta;
            removedNames << keptName(onBeta);
            keptElsewhere = {{Delta, "beta's first"}, {Gamma, before}};
            break;
        }
        if (field == KeptRemovedOnServerWhileLaptopOffEdits
            || field == KeptRemovedOnServerAfterLaptopsEdit) {
            // The laptop's user changes the version kept beside while the server's user
            // removes it, the laptop off while the others go on. Where the removal came
            // before the change reached the server, the change was made on a version the
            // removal never saw: it comes back to the server, as to every computer. Where the
            // server took the change first, its removal follows it: the server keeps none,
            // the laptop its change, and the computers that did not take it from the server
            // before the removal the version before it.
            const QString onBeta = keptOn(Beta);
            if (onBeta.isEmpty())
                return "no version kept beside on beta";
            const QString folderOfBeta = lab.side(Beta).folder(Project);
            const QByteArray before = fileContent(folderOfBeta + onBeta);
            const QByteArray change = "the kept version edited on gamma";
            expected.removeAll(before);
            if (field == KeptRemovedOnServerWhileLaptopOffEdits) {
                lab.off(Gamma);
                done = done && QFile::remove(folderOfBeta + onBeta) && lab.refresh(Beta)
                       && lab.pass(Alpha, Beta) && edit(Gamma, pathOnGamma, change);
                lab.on(Gamma);
                done = done && lab.refresh(Gamma);
                break;
            }
            done = done && edit(Gamma, pathOnGamma, change) && lab.pass(Beta, Gamma);
            const QString changedOnBeta = keptOn(Beta);
            lab.off(Gamma);
            done = done && !changedOnBeta.isEmpty()
                   && fileContent(folderOfBeta + changedOnBeta) == change
                   && QFile::remove(folderOfBeta + changedOnBeta) && lab.refresh(Beta)
                   && lab.pass(Alpha, Beta);
            lab.on(Gamma);
            done = done && lab.refresh(Gamma);
            expected.removeAll(change);
            removedOn = Beta;
            removedNames << keptName(changedOnBeta);
            keptElsewhere = {{Gamma, change}};
            if (count == 4)
                keptElsewhere.insert(Delta, before);
            break;
        }
        if (field >= KeptTakenIn) {
            // Gamma's user takes the version kept beside in at the place: its record, side
            // file and marks copied over the copy's, the version beside left as it lies.
            const QString marks = QString(copy).replace(".edf.settings", ".log");
            const QByteArray placeBefore = fileContent(folderOfGamma + copy);
            const QByteArray keptSide = fileContent(
                folderOfGamma + QString(pathOnGamma).replace(".edf", ".edf.settings"));
            lab.write(Gamma, copyOf, fileContent(folderOfGamma + pathOnGamma));
            lab.write(Gamma, marks,
                      fileContent(folderOfGamma + QString(pathOnGamma).replace(".edf", ".log")));
            expected.removeAll(placeBefore);
            done = done && edit(Gamma, copy, keptSide);
            if (field == KeptTakenIn)
                break;
            if (field == KeptTakenInOnTwo) {
                // The other computer's user takes the same version in at once: the same
                // content taken in twice is one version at the place, none beside.
                const QString folderOfOther = lab.side(other).folder(Project);
                lab.write(other, QString(otherCopy).replace(".edf.settings", ".edf"),
                          fileContent(folderOfOther + path));
                lab.write(other, QString(otherCopy).replace(".edf.settings", ".log"),
                          fileContent(folderOfOther + QString(path).replace(".edf", ".log")));
                done = done && edit(other, otherCopy,
                                    fileContent(folderOfOther
                                                + QString(path).replace(".edf", ".edf.settings")));
                break;
            }
            // Gamma passes once, so that what it took in is seen there before what follows.
            done = done && lab.pass(Gamma, Beta);
            if (field == KeptTakenInHalfPulledThenPlaceEdited)
                done = done && lab.pass(Beta, Gamma);
            if (field == KeptTakenInThenPlaceEdited || field == KeptTakenInHalfPulledThenPlaceEdited) {
                // Gamma's user changes the place again before every computer took the copy
                // in: whether the version beside goes or stays, it does so on every computer.
                expected.removeAll(keptSide);
                done = done && edit(Gamma, copy, "gamma's after taking it in");
            } else if (field == KeptTakenInWhilePlaceEditedElsewhere) {
                // The other computer changes the place meanwhile: both changes are kept, one
                // at the place and the other beside it.
                done = done && edit(other, otherCopy, "other's after gamma took it in");
            } else if (field == KeptTakenInWhileKeptSideEdited) {
                // The other computer changes the side file of the version kept beside: the
                // change is no part of what gamma took in, and is kept on every computer.
                done = done && edit(other, QString(path).replace(".edf", ".edf.settings"),
                                    "the kept side file edited");
            } else if (field == KeptTakenInThenRestored) {
                // Gamma's user puts back what the place held: the version taken in is one
                // apart again, as it was, and nothing of it is lost.
                done = done && edit(Gamma, copy, placeBefore);
            }
            break;
        }
        if (withMarks) {
            const QString keptSide = QString(path).replace(".edf", ".edf.settings");
            if (field == SideFileAndMarksEditedApartAgain) {
                // The side file and the marks at the place changed again on both, the other
                // computer's a minute and a half later: its two take the place everywhere,
                // gamma's two are kept beside as one version with the record.
                const QString marks = QString(copy).replace(".edf.settings", ".log");
                const QString otherMarks = QString(otherCopy).replace(".edf.settings", ".log");
                expected.removeAll(fileContent(lab.side(other).folder(Project) + otherCopy));
                expected.removeAll(fileContent(folderOfGamma + marks));
                done = done && edit(Gamma, copy, "gamma's second")
                       && edit(Gamma, marks, "gamma's marks")
                       && edit(other, otherCopy, "other's second", 90 * 1000)
                       && edit(other, otherMarks, "other's marks", 90 * 1000);
                break;
            }
            if (field == KeptSideFileRemovedWhileMarksEdited) {
                // Gamma's user removes the side file of the version kept beside while the
                // other computer changes its marks: the removal raced a change of the same
                // version, which comes back whole, the side file with it, on gamma as
                // everywhere.
                const QString keptMarks = QString(path).replace(".edf", ".log");
                const QString sideOnGamma = QString(pathOnGamma).replace(".edf", ".edf.settings");
                expected.removeAll(fileContent(lab.side(other).folder(Project) + keptMarks));
                done = done && QFile::remove(folderOfGamma + sideOnGamma) && lab.refresh(Gamma)
                       && edit(other, keptMarks, "the kept marks edited");
                break;
            }
            expected.removeAll(fileContent(lab.side(other).folder(Project) + keptSide));
            if (field == KeptRecordRemovedWhileSideFileEdited) {
                // Gamma's user removes the version kept beside, record, side file and marks,
                // while the other computer changes its side file: the change comes back
                // with its record and marks, on gamma as everywhere.
                const QString sideOnGamma = QString(pathOnGamma).replace(".edf", ".edf.settings");
                const QString marksOnGamma = QString(pathOnGamma).replace(".edf", ".log");
                done = done && QFile::remove(folderOfGamma + pathOnGamma)
                       && QFile::remove(folderOfGamma + sideOnGamma)
                       && QFile::remove(folderOfGamma + marksOnGamma)
                       && lab.refresh(Gamma) && edit(other, keptSide, "the kept side file edited");
                break;
            }
            // The files of one version kept beside edited on two computers at once, each file
            // on one: nothing parts, and every computer keeps the one version with both edits.
            done = done && edit(other, keptSide, "the kept side file edited")
                   && edit(Gamma, pathOnGamma, "the kept record edited on gamma")
                   && edit(Gamma, QString(pathOnGamma).replace(".edf", ".log"),
                           "the kept marks edited on gamma");
            break;
        }
        // Edited on two computers at once: the later edit takes the kept name everywhere and
        // the other is kept beside the copy after its writer; on a laptop off or frozen
        // meanwhile, the laptop's later edit, or (its clock an hour behind) the other's.
        if (field == KeptVersionEditedTwiceLaptopOff)
            lab.off(Gamma);
        else if (field == KeptVersionEditedTwiceLaptopFrozen)
            lab.freeze(Gamma);
        done = done && edit(other, path, "the kept version edited");
        if (field == KeptVersionEditedTwiceLaptopOff || field == KeptVersionEditedTwiceLaptopFrozen)
            done = done && lab.pass(Beta, other == Beta ? Alpha : other)
                   && lab.pass(Alpha, Beta);
        if (field == KeptVersionEditedTwiceLaptopFrozen)
            lab.tryPass(Beta, Gamma);
        if (field == KeptVersionEditedTwice || field == KeptRecordEditedTwice
            || field == KeptVersionEditedTwiceLaptopOff)
            done = done && edit(Gamma, pathOnGamma, "the kept version edited on gamma");
        else if (field == KeptVersionEditedTwiceLaptopFrozen)
            done = done && edit(Gamma, pathOnGamma, "the kept version edited on gamma", -hour);
        if (field == KeptVersionEditedTwiceLaptopOff)
            lab.on(Gamma);
        else if (field == KeptVersionEditedTwiceLaptopFrozen)
            lab.thaw(Gamma);
        done = done && lab.refresh(Gamma);
        if (field == KeptVersionRemovedWhileEdited)
            done = done && QFile::remove(lab.side(Gamma).folder(Project) + pathOnGamma)
                   && lab.refresh(Gamma);
        break;
    }
    case CompanionAddedTwiceThenAtSource:
        done = edit(Gamma, copy, "gamma's") && edit(other, otherCopy, "other's")
               && edit(Alpha, SideFile, "alpha's own");
        break;
    case CompanionAddedAlike:
        done = edit(Gamma, copy, "the same settings") && edit(other, otherCopy, "the same settings");
        break;
    case MovedWhileLaptopOff: {
        lab.off(Gamma);
        const QString folder = lab.side(Alpha).folder(Project);
        QDir().mkpath(folder + "s");
        done = QFile::rename(folder + Record, folder + "s/rec.edf")
               && QFile::rename(folder + SideFile, folder + "s/rec.edf.settings")
               && lab.refresh(Alpha) && lab.pass(Beta, Alpha)
               && (count == 3 || lab.pass(Delta, Beta));
        // The laptop's user edits its copy, still at the record's old place.
        done = done && edit(Gamma, copy, "gamma's after the move");
        lab.on(Gamma);
        done = done && lab.refresh(Gamma);
        break;
    }
    case RenamedDuringConflict: {
        done = edit(Gamma, copy, "gamma's");
        const QString folder = lab.side(Alpha).folder(Project);
        QDir().mkpath(folder + "s");
        done = done && QFile::rename(folder + Record, folder + "s/rec.edf")
               && QFile::rename(folder + SideFile, folder + "s/rec.edf.settings")
               && edit(Alpha, "s/rec.edf.settings", "corrected after the move");
        break;
    }
    case CompanionAddedTwice:
        done = edit(Gamma, copy, "gamma's") && edit(other, otherCopy, "other's");
        break;
    }
    if (!done)
        return "the edits were not made";
    for (const Pull& pull : order) {
        if (!lab.pass(pull.first, pull.second))
            return QString("no pass of %1 over %2")
                .arg(lab.nameOf(pull.first), lab.nameOf(pull.second));
        if (twist == RestartAfterPasses) {
            lab.off(pull.first);
            lab.on(pull.first);
        }
    }
    if (!lab.settle())
        return "no quiet after";

    QStringList broken;
    Holding agreed;
    QString first;
    for (int n = Beta; n < lab.size(); ++n) {
        const Holding whole = lab.holding(n);
        // A removal stays where its user made it: nothing of what was removed comes back
        // there, and every other computer keeps the version it took last.
        for (const QString& name : std::as_const(removedNames)) {
            const QList<QByteArray> here = whole.beside.values(name);
            if (n == removedOn && !here.isEmpty())
                broken << lab.nameOf(n) + " took back " + name + " its user removed: "
                              + describe(whole);
            else if (n != removedOn && here != QList<QByteArray>{keptElsewhere.value(n)})
                broken << lab.nameOf(n) + " keeps " + name + " as "
                              + QString::fromUtf8(here.isEmpty() ? "nothing" : here.join(" and "))
                              + ", not as " + QString::fromUtf8(keptElsewhere.value(n));
        }
        const Holding held = whole.without(removedNames);
        const QByteArrayList all = held.placed.values() + held.beside.values();
        for (const QByteArray& bytes : std::as_const(expected)) {
            if (!all.contains(bytes)) {
                broken << lab.nameOf(n) + " lost " + QString::fromUtf8(bytes);
                lost << bytes;
            }
        }
        // A version kept beside a copy is named after the copy and one writer, however
        // often versions parted: no copy of a copy.
        for (const QString& name : std::as_const(whole.besideNames)) {
            if (name.count(QStringLiteral("(changed on ")) != 1)
                broken << lab.nameOf(n) + " keeps a copy of a copy: " + name;
        }
        // The same content added on two computers is one version, not a conflict.
        if (field == CompanionAddedAlike && !held.beside.isEmpty())
            broken << lab.nameOf(n) + " keeps a version beside: " + describe(held);
        // Sync removes no file: a version kept beside that its copy took in at the place
        // stays beside it, on every computer alike, until a user removes it.
        if ((field == KeptTakenIn || field == KeptTakenInOnTwo) && held.beside.isEmpty())
            broken << lab.nameOf(n) + " keeps nothing beside: " + describe(held);
        if (first.isEmpty()) {
            first = lab.nameOf(n);
            agreed = held;
        } else if (!(held == agreed) || held.besideNames != agreed.besideNames) {
            broken << lab.nameOf(n) + " holds " + describe(held) + " [" + held.besideNames.join(",")
                          + "]; " + first + " holds " + describe(agreed) + " ["
                          + agreed.besideNames.join(",") + "]";
        }
    }
    return broken.join("; ");
}

// The routes of the passes, in every order after the versions of `field` were made, that
// did not end alike, each with what broke; `orders` hears how many were run.
QStringList fieldInEveryOrder(Field field, int count, Twist twist, int& orders)
{
    Pulls order = count == 3 ? Pulls{{Beta, Gamma}, {Gamma, Beta}, {Gamma, Alpha}}
                             : Pulls{{Beta, Gamma}, {Beta, Delta}, {Delta, Beta}};
    std::sort(order.begin(), order.end());
    QStringList failed;
    do {
        ++orders;
        QByteArrayList lost;
        const QString broken = runField(field, count, order, lost, twist);
        if (!broken.isEmpty()) {
            QStringList route;
            for (const Pull& pull : std::as_const(order))
                route << Names.at(pull.first) + "<" + Names.at(pull.second);
            failed << route.join(",") + ": " + broken;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    return failed;
}
}

// Computers that pull from each other end with the same file at a record's place and the
// same versions kept beside it, whatever order the versions come in: the source's
// correction made after a laptop's copy was changed, while the laptop was off, frozen or
// slow, takes the place everywhere, and the laptop's change is kept beside it everywhere,
// named after the laptop.
class TestSyncConverge : public QObject
{
    Q_OBJECT

private slots:
    void everyComputerEndsAlike_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("laptop");
        QTest::addColumn<int>("edited");
        const char* laptops[] = {"off", "frozen", "slow"};
        const char* edits[] = {"before", "between", "after"};
        for (int count : {2, 3, 4}) {
            for (int laptop : {Off, Frozen, Slow}) {
                for (int edited : {Before, Between, After}) {
                    QTest::addRow("%d computers, laptop %s, edited %s the corrections", count,
                                  laptops[laptop], edits[edited])
                        << count << laptop << edited;
                }
            }
        }
    }

    void everyComputerEndsAlike()
    {
        QFETCH(int, count);
        QFETCH(int, laptop);
        QFETCH(int, edited);
        const Scenario s = scenarioOf(count, Laptop(laptop), Edited(edited));
        Pulls order = s.pending;
        std::sort(order.begin(), order.end());
        int orders = 0;
        int placed = 0;
        int beside = 0;
        int named = 0;
        QStringList failed;
        do {
            ++orders;
            Agreement agrees;
            const QString broken = runOrder(s, order, agrees);
            placed += agrees.placed;
            beside += agrees.beside;
            named += agrees.named;
            if (!broken.isEmpty()) {
                QStringList route;
                const QStringList& names = count == 2 ? TwoNames : Names;
                for (const Pull& pull : std::as_const(order))
                    route << names.at(pull.first) + "<" + names.at(pull.second);
                failed << route.join(",") + ": " + broken;
            }
        } while (std::next_permutation(order.begin(), order.end()));
        qInfo().noquote() << "ROW" << QTest::currentDataTag() << "converged"
                          << orders - failed.size() << "of" << orders << "(newest at the place"
                          << placed << "same beside" << beside << "named alike" << named << ")";
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join("\n")));
        // The name of a version kept beside tells whose change it holds and when it was
        // made, by its writer's clock: every computer gives it the same.
        QCOMPARE(named, orders);
    }

    // Versions made apart as the field makes them (the same edit twice, three at once,
    // clocks a day ahead or an hour behind or jumping back, a copy removed while another is
    // edited, a version kept beside edited in turn or on two computers at once, a laptop off
    // or frozen meanwhile, the record moved at its source, a side file the source never had
    // added on two computers): every computer that pulls copies ends holding the same, under
    // the same names, each named after the copy and one writer, and no version is lost. A
    // version kept beside that a user removed after every change any computer made to it
    // stays removed there alone: no computer passes a removal on, and every other keeps the
    // version of it it took last, whatever order the passes came in.
    void fieldVersionsEndAlike_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("count");
        const char* fields[] = {"same edit twice", "three versions", "laptop a day ahead",
                                "laptop an hour behind", "laptop's clock jumps back",
                                "copy removed while edited", "record removed while edited",
                                "kept version edited", "moved during a conflict",
                                "side file added twice", "kept version edited twice",
                                "kept version removed while edited",
                                "side file added twice then at the source",
                                "side file added alike twice", "moved while the laptop is off",
                                "kept version edited twice, laptop off",
                                "kept version edited twice, laptop frozen",
                                "kept record edited twice",
                                "kept record and side file edited apart",
                                "kept version edited, then its content put back at the place",
                                "kept record removed while its side file is edited",
                                "side file and marks edited apart again",
                                "kept version copied to the place and removed",
                                "kept side file removed while its marks are edited",
                                "place removed while the kept side file is edited",
                                "kept version edited twice on the server, then removed",
                                "kept version removed on the server while the laptop, off, "
                                "edits it",
                                "kept version removed on the server after it took the "
                                "laptop's edit, the laptop off"};
        for (int count : {3, 4}) {
            for (int field = SameEdit; field <= KeptRemovedOnServerAfterLaptopsEdit; ++field) {
                // The server's user and the laptop are apart only around a server.
                if (field == KeptVersionEditedTwiceOnServerThenRemoved && count == 3)
                    continue;
                QTest::addRow("%d computers, %s", count, fields[field]) << field << count;
            }
        }
    }

    void fieldVersionsEndAlike()
    {
        QFETCH(int, field);
        QFETCH(int, count);
        int orders = 0;
        const QStringList failed = fieldInEveryOrder(Field(field), count, Plain, orders);
        qInfo().noquote() << "FIELD" << QTest::currentDataTag() << "ended alike"
                          << orders - failed.size() << "of" << orders;
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join("\n")));
    }

    // A version kept beside that its user takes in at the place, while the place or the
    // version is changed elsewhere, or before every computer took the copy, or put back
    // after; and rows of the table again with every program restarted after each pass.
    void takenInEndsAlike_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("twist");
        const QList<QPair<int, const char*>> fields{
            {KeptTakenIn, "kept version taken in at the place"},
            {KeptTakenInThenPlaceEdited, "taken in, then the place edited again"},
            {KeptTakenInHalfPulledThenPlaceEdited,
             "taken in, pulled by the server alone, then the place edited again"},
            {KeptTakenInWhilePlaceEditedElsewhere, "taken in while the place is edited elsewhere"},
            {KeptTakenInWhileKeptSideEdited, "taken in while its side file is edited elsewhere"},
            {KeptTakenInThenRestored, "taken in, then the place put back"},
            {KeptTakenInOnTwo, "taken in on two computers at once"},
            {KeptVersionCopiedToPlaceAndRemoved, "kept version copied to the place and removed"},
            {KeptSideFileRemovedWhileMarksEdited, "kept side file removed while its marks are edited"},
            {PlaceRemovedWhileKeptSideFileEdited, "place removed while the kept side file is edited"},
            {KeptRecordRemovedWhileSideFileEdited, "kept record removed while its side file is edited"},
        };
        for (int twist : {Plain, RestartAfterPasses}) {
            for (int count : {3, 4}) {
                for (const auto& [field, name] : fields) {
                    // The table runs these without restarts already.
                    if (twist == Plain && field < KeptTakenIn)
                        continue;
                    QTest::addRow("%d computers, %s%s", count, name,
                                  twist == Plain ? "" : ", restarted after each pass")
                        << field << count << twist;
                }
            }
        }
    }

    void takenInEndsAlike()
    {
        QFETCH(int, field);
        QFETCH(int, count);
        QFETCH(int, twist);
        int orders = 0;
        const QStringList failed = fieldInEveryOrder(Field(field), count, Twist(twist), orders);
        qInfo().noquote() << "TAKEN" << QTest::currentDataTag() << "ended alike"
                          << orders - failed.size() << "of" << orders;
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join("\n")));
    }
};

TARVEX_TEST_MAIN(TestSyncConverge)
#include "tst_syncconverge.moc"
