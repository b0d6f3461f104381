// The tracker battery (tests/support/TrackerBattery) run by hand on this build's tracker
// and, side by side, on another build's: each scene's share of frames where the tracker
// was right (within one radius of the animal where it could be seen, nothing where it
// could not), its worst zone time against the truth, and how many frames of an empty
// arena gave an animal. The other build is this program built from another commit; it is
// run with --tsv and its rows are read back.
//
//   bench_trackerbattery [--group G] [--scene TEXT] [--jobs N] [--tsv]
//                        [--reference OTHER_BINARY]

#include "support/TrackerBattery.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

struct Row
{
    QString name;
    TrackerBattery::Result result;
    bool bounded = false;
    // Whether the build counted the page's notice (one from before it did not).
    bool noticed = true;
};

QString tsvLine(const Row& row)
{
    const TrackerBattery::Result& r = row.result;
    QStringList cells{row.name, QString::number(r.ok), QString::number(r.checked),
                      QString::number(r.right), QString::number(r.emptyFrames),
                      QString::number(r.emptyFound), QString::number(row.bounded)};
    for (int zone = 0; zone < 4; ++zone)
        cells << QString::number(r.zoneMs[zone]) << QString::number(r.truthLowMs[zone])
              << QString::number(r.truthHighMs[zone]);
    cells << QString::number(r.notFoundMs) << QString::number(r.milliseconds, 'f', 0)
          << QString::number(r.offsetX, 'f', 3) << QString::number(r.offsetY, 'f', 3)
          << QString::number(r.noticeOnAnimal) << QString::number(r.otherUntold);
    return cells.join('\t');
}

bool fromTsv(const QString& line, Row& row)
{
    const QStringList cells = line.split('\t');
    // A build from before the notice was counted gives its rows without those two cells.
    if (cells.size() != 23 && cells.size() != 25)
        return false;
    row.name = cells[0];
    TrackerBattery::Result& r = row.result;
    r.ok = cells[1].toInt() != 0;
    r.checked = cells[2].toInt();
    r.right = cells[3].toInt();
    r.emptyFrames = cells[4].toInt();
    r.emptyFound = cells[5].toInt();
    row.bounded = cells[6].toInt() != 0;
    for (int zone = 0; zone < 4; ++zone) {
        r.zoneMs[zone] = cells[7 + 3 * zone].toLongLong();
        r.truthLowMs[zone] = cells[8 + 3 * zone].toLongLong();
        r.truthHighMs[zone] = cells[9 + 3 * zone].toLongLong();
    }
    r.notFoundMs = cells[19].toLongLong();
    r.milliseconds = cells[20].toDouble();
    r.offsetX = cells[21].toDouble();
    r.offsetY = cells[22].toDouble();
    row.noticed = cells.size() > 23;
    r.noticeOnAnimal = row.noticed ? cells[23].toInt() : 0;
    r.otherUntold = cells.size() > 24 ? cells[24].toInt() : 0;
    return true;
}

QList<Row> runAll(const QList<TrackerBattery::Scene>& scenes, int jobs)
{
    QList<Row> rows(scenes.size());
    QTemporaryDir dir;
    std::atomic<int> next{0};
    QMutex printing;
    const auto work = [&] {
        for (int i = next++; i < scenes.size(); i = next++) {
            Row& row = rows[i];
            row.name = scenes[i].name;
            row.result = TrackerBattery::run(scenes[i], dir.filePath(QString::number(i)));
            row.bounded = row.result.withinBounds(scenes[i]);
            QMutexLocker lock(&printing);
            std::fprintf(stderr, "  %3d/%lld %s\n", i + 1, qlonglong(scenes.size()),
                         qPrintable(row.name));
        }
    };
    std::vector<std::thread> threads;
    for (int j = 1; j < jobs; ++j)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    return rows;
}

QString empty(const TrackerBattery::Result& r)
{
    return r.emptyFrames > 0 ? QString("%1/%2").arg(r.emptyFound).arg(r.emptyFrames) : "-";
}

QString cell(const Row* row)
{
    if (!row)
        return QString("%1").arg("(no row)", 55);
    const TrackerBattery::Result& r = row->result;
    if (!r.ok)
        return QString("%1").arg("(failed)", 55);
    return QString("%1 %2 %3 %4 %5 %6")
        .arg(100.0 * r.rightShare(), 6, 'f', 1)
        .arg(r.worstZoneErrorPercent(), 8, 'f', 1)
        .arg(empty(r), 8)
        .arg(row->bounded ? "ok" : "OUT", 4)
        .arg(QString::asprintf("(%+.2f,%+.2f)", r.offsetX, r.offsetY), 14)
        .arg(row->noticed ? QString("%1/%2").arg(r.noticeOnAnimal).arg(r.otherUntold) : "-", 9);
}

// Worse: fewer frames right, a larger zone error, more empty frames giving an animal, or
// more frames of the page's notice over the animal or of something else followed without it,
// beyond what one frame of difference gives.
bool worse(const Row& now, const Row& before)
{
    const TrackerBattery::Result& a = now.result;
    const TrackerBattery::Result& b = before.result;
    if (!a.ok)
        return b.ok;
    const double frame = a.checked > 0 ? 1.0 / a.checked : 0;
    return a.rightShare() < b.rightShare() - frame
           || std::fabs(a.worstZoneErrorPercent()) > std::fabs(b.worstZoneErrorPercent()) + 0.5
           || (a.emptyFrames > 0 && a.emptyFound > b.emptyFound + 1)
           || (before.noticed
               && (a.noticeOnAnimal > b.noticeOnAnimal + 1 || a.otherUntold > b.otherUntold + 1));
}

}

int main(int argc, char** argv)
{
    // TrackingScene and JPEG coding need a GUI application's image plugins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString group;
    QString only;
    QString reference;
    int jobs = 1;
    bool tsv = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--group" && i + 1 < args.size())
            group = args[++i];
        else if (args[i] == "--scene" && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == "--jobs" && i + 1 < args.size())
            jobs = std::max(1, args[++i].toInt());
        else if (args[i] == "--reference" && i + 1 < args.size())
            reference = args[++i];
        else if (args[i] == "--tsv")
            tsv = true;
    }
    QList<TrackerBattery::Scene> scenes = TrackerBattery::scenes(group);
    scenes.removeIf([&](const TrackerBattery::Scene& scene) { return !scene.name.contains(only); });
    if (tsv) {
        for (const Row& row : runAll(scenes, jobs))
            std::printf("%s\n", qPrintable(tsvLine(row)));
        return 0;
    }
    QMap<QString, Row> before;
    if (!reference.isEmpty()) {
        QProcess other;
        QStringList otherArgs{"--tsv", "--jobs", QString::number(jobs)};
        if (!group.isEmpty())
            otherArgs << "--group" << group;
        if (!only.isEmpty())
            otherArgs << "--scene" << only;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(reference, otherArgs);
        if (!other.waitForStarted(-1) || !other.waitForFinished(-1)) {
            std::fprintf(stderr, "%s did not run\n", qPrintable(reference));
            return 1;
        }
        for (const QString& line : QString::fromUtf8(other.readAllStandardOutput()).split('\n')) {
            Row row;
            if (fromTsv(line, row))
                before.insert(row.name, row);
        }
    }
    const QList<Row> now = runAll(scenes, jobs);
    std::printf("Tracker battery: right = %% of checked frames within one radius of the animal "
                "where it could be seen and nothing where it could not; zone = the worst zone's "
                "time outside its truth, %%; empty = empty-arena frames giving an animal; "
                "notice = frames the page's notice lay on the animal / frames something else was "
                "followed without it; bounds: right >= 95 %%, |zone| <= 2 %%, empty <= 5 %%\n");
    const QString header = QString("%1 %2 %3 %4 %5 %6").arg("right", 6).arg("zone", 8)
                               .arg("empty", 8).arg("", 4).arg("offset px", 14)
                               .arg("notice", 9);
    std::printf("%-78s %s%s\n", "scene", reference.isEmpty() ? "" : qPrintable(header + " | "),
                qPrintable(header));
    if (!reference.isEmpty())
        std::printf("%-78s %-55s | %s\n", "", "before (reference)", "this build");
    int worseRows = 0;
    int outside = 0;
    for (const Row& row : now) {
        const Row* old = before.contains(row.name) ? &before[row.name] : nullptr;
        const bool gotWorse = old && worse(row, *old);
        worseRows += gotWorse ? 1 : 0;
        outside += row.bounded ? 0 : 1;
        std::printf("%-78s %s%s%s\n", qPrintable(row.name.left(78)),
                    reference.isEmpty() ? "" : qPrintable(cell(old) + " | "),
                    qPrintable(cell(&row)), gotWorse ? "  WORSE" : "");
    }
    std::printf("%lld scenes, %d outside the bounds%s\n", qlonglong(now.size()), outside,
                reference.isEmpty() ? ""
                                    : qPrintable(QString(", %1 worse than the reference")
                                                     .arg(worseRows)));
    return 0;
}
