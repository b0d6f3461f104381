#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "support/MneReader.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <algorithm>

// Records whose annotations are longer than one annotation slot, or more than the record
// has room for, written by the record writer and read back by this program's reader and by
// independent ones: every reader meets the texts whole and in order, and what did not fit
// is counted.
// An annotation added at ms on the record's clock.
struct Mark
{
    int ms = 0;
    QString text;
};
Q_DECLARE_METATYPE(Mark)

class TestEdfAnnotations : public QObject
{
    Q_OBJECT

    // A text whose every piece says where it is, so a part out of order shows.
    static QString numbered(int id, int bytes)
    {
        QString text;
        for (int piece = 0; text.size() < bytes; ++piece)
            text += QStringLiteral("|T%1-%2").arg(id).arg(piece, 4, 10, QLatin1Char('0'));
        return text.left(bytes);
    }

    struct Written
    {
        QString path;
        QList<Mark> marks;
        int lost = 0;
        QString error;
    };

    // missing and cut: how many texts the file is expected to leave out or cut short.
    Written record(const QString& name, int seconds, const QList<Mark>& marks, int missing = 0,
                   int cut = 0)
    {
        Written w;
        w.path = dir.filePath(name + ".edf");
        w.marks = marks;
        constexpr int Rate = 50;
        EDFWriter writer(w.path, QList<QString>{"Fp1"}, Rate, {}, {});
        // Each mark comes while its second is recorded, as on a live page.
        const QList<float> second(Rate, 1.0f);
        for (int s = 0; s < seconds; ++s) {
            for (const Mark& mark : marks) {
                if (mark.ms / 1000 == s)
                    writer.addAnnotation(mark.text, mark.ms, -1);
            }
            writer.writeData(QList<QList<float>>{second});
        }
        if (missing > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be written to"));
        if (cut > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("only in part"));
        writer.close(true);
        w.lost = writer.lostAnnotations();
        w.error = writer.errorString();
        return w;
    }

    // MNE reads one annotation signal after the other and orders by onset: the parts of
    // one time joined in its order, keyed by onset in ms.
    static bool mneTextsByTime(const QString& path, QMap<qint64, QString>& byTime,
                               QString& reason)
    {
        MneRecording mne;
        if (!MneReader::read(path, mne, reason))
            return false;
        for (const auto& [onset, text] : std::as_const(mne.annotations))
            byTime[qRound64(onset * 1000)] += text;
        return true;
    }

    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void readersMeetSpilledTextsWholeAndInOrder_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QList<Mark>>("marks");
        // How many texts are left out and how many cut short.
        QTest::addColumn<int>("missing");
        QTest::addColumn<int>("cut");

        QTest::newRow("spilled texts that fit")
            << 12 << QList<Mark>{{700, numbered(1, 600)}, {3000, "Stimulus"},
                                 {3000 + 1, numbered(2, 300)}, {9000, "Sync 9"}}
            << 0 << 0;
        // A long text crowds out no later mark; its rest finds no room.
        QTest::newRow("a long text before periodic marks")
            << 12 << QList<Mark>{{700, numbered(3, 5000)}, {5000, "Sync 5"},
                                 {10000, "Sync 10"}}
            << 0 << 1;
        QList<Mark> many;
        for (int i = 0; i < 20; ++i)
            many.append({500 + 600 * i, numbered(10 + i, 4096)});
        many.append({13500, "Stimulus"});
        // 14 records of two slots: the stimulus, then the first two texts side by side,
        // a part a record each.
        QTest::newRow("twenty long texts") << 14 << many << 18 << 2;
    }

    void readersMeetSpilledTextsWholeAndInOrder()
    {
        QFETCH(int, seconds);
        QFETCH(QList<Mark>, marks);
        QFETCH(int, missing);
        QFETCH(int, cut);
        const Written w = record(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'),
                                 seconds, marks, missing, cut);

        EDFReader reader(w.path);
        QVERIFY(reader.open());
        QList<EdfAnnotation> read;
        reader.getAnnotationList(read);
        QMap<qint64, QString> byTime;
        for (const EdfAnnotation& a : read) {
            QVERIFY2(!byTime.contains(a.onset / 10000), "a text came back in pieces");
            byTime.insert(a.onset / 10000, a.text);
        }
        int whole = 0;
        int cutShort = 0;
        for (const Mark& mark : marks) {
            if (!byTime.contains(mark.ms))
                continue;
            const QString text = byTime.value(mark.ms);
            QVERIFY2(mark.text.startsWith(text),
                     qPrintable(QStringLiteral("at %1 ms: %2").arg(mark.ms).arg(text.left(80))));
            if (text == mark.text)
                ++whole;
            else
                ++cutShort;
            // Short marks keep their place whatever the long texts took.
            if (mark.text.size() < 40)
                QCOMPARE(text, mark.text);
        }
        QCOMPARE(int(byTime.size()), int(read.size()));
        const int left = int(marks.size()) - whole - cutShort;
        QCOMPARE(left, missing);
        QCOMPARE(cutShort, cut);
        QVERIFY(byTime.contains(marks.last().ms));
        QCOMPARE(w.lost, left + cutShort);
        if (w.lost > 0) {
            QVERIFY2(w.error.contains(QString::number(w.lost)), qPrintable(w.error));
            QVERIFY(w.error.contains(QStringLiteral("%1 left out").arg(left)));
            QVERIFY(w.error.contains(QStringLiteral("%1 cut short").arg(cutShort)));
        }

        // MNE reads one annotation signal after the other and orders by onset: the parts
        // of one time, joined in its order, are the text this program reads.
        QMap<qint64, QString> mneByTime;
        QString reason;
        if (!mneTextsByTime(w.path, mneByTime, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mneByTime, byTime);
    }

    // A live record's marks come as fast as a client sends them, each stamped with the
    // sample clock of its arrival, and the file closes right after the last one. Every mark
    // the writer takes is in the file at its onset, read back by this program and by MNE,
    // and nothing taken is lost; a mark it refuses is in neither. Rates below the room of
    // the file and its backlog are taken whole (10 marks of 16 bytes a second for 15 s, 2
    // of 100 bytes); the last rows outrun it for long and get refusals.
    void everyMarkTakenIsInTheFile_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("seconds");
        // 1: every mark is taken, -1: some are refused, 0: either, near the room's limit.
        QTest::addColumn<int>("taking");
        for (const int perSecond : {2, 5, 10}) {
            for (const int bytes : {16, 60, 100}) {
                const int load = perSecond * bytes;
                QTest::addRow("%d/s of %d bytes for 15 s", perSecond, bytes)
                    << perSecond << bytes << 15 << (load <= 300 ? 1 : load >= 1000 ? -1 : 0);
            }
        }
        QTest::newRow("20/s of 16 bytes for 60 s") << 20 << 16 << 60 << -1;
        QTest::newRow("10/s of 100 bytes for 40 s") << 10 << 100 << 40 << -1;
    }

    void everyMarkTakenIsInTheFile()
    {
        QFETCH(int, perSecond);
        QFETCH(int, bytes);
        QFETCH(int, seconds);
        QFETCH(int, taking);
        constexpr int Rate = 200;
        constexpr int StepMs = 10;
        const QString path = dir.filePath(
            QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace('/', '-')
            + ".edf");
        EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
        const QList<QList<float>> step{QList<float>(Rate * StepMs / 1000, 1.0f)};
        QList<QPair<qint64, QString>> taken;
        int offered = 0;
        for (int ms = 0; ms < seconds * 1000; ms += StepMs) {
            writer.writeData(step);
            if (ms * perSecond / 1000 < offered)
                continue;
            QString text = QStringLiteral("m%1-").arg(offered++);
            text += QString(bytes - text.size(), QLatin1Char('x'));
            const qint64 onset = writer.sampleClockMs();
            if (writer.addMark(text, -1))
                taken.append({onset, text});
        }
        QVERIFY(writer.close(true));
        QCOMPARE(writer.lostAnnotations(), 0);
        if (taking > 0)
            QCOMPARE(taken.size(), offered);
        else if (taking < 0)
            QVERIFY2(taken.size() < offered && taken.size() >= seconds,
                     qPrintable(QStringLiteral("%1 of %2").arg(taken.size()).arg(offered)));
        std::sort(taken.begin(), taken.end());

        EDFReader reader(path);
        QVERIFY(reader.open());
        QList<EdfAnnotation> read;
        reader.getAnnotationList(read);
        QList<QPair<qint64, QString>> ours;
        for (const EdfAnnotation& a : std::as_const(read))
            ours.append({a.onset / 10000, a.text});
        std::sort(ours.begin(), ours.end());
        QCOMPARE(ours, taken);

        MneRecording mne;
        QString reason;
        if (!MneReader::read(path, mne, reason))
            QSKIP(qPrintable(reason));
        QList<QPair<qint64, QString>> theirs;
        for (const auto& [onset, text] : std::as_const(mne.annotations))
            theirs.append({qRound64(onset * 1000), text});
        std::sort(theirs.begin(), theirs.end());
        // MNE gives the parts of a text spilled over several annotations one by one.
        QList<QPair<qint64, QString>> joined;
        for (const auto& part : std::as_const(theirs)) {
            if (!joined.isEmpty() && bytes > 80 && joined.last().first == part.first
                && joined.last().second.size() < bytes)
                joined.last().second += part.second;
            else
                joined.append(part);
        }
        QCOMPARE(joined, taken);
        // The samples stay as written; records the close added for marks hold zeros.
        QVERIFY(mne.microvolts.first().size() >= qsizetype(seconds) * Rate);
        for (qsizetype i = 0; i < qsizetype(seconds) * Rate; ++i)
            QCOMPARE(qRound(mne.microvolts.first()[i]), -1);
    }

    // A short mark just before the close, after a long text: both are in the file whole.
    void aShortMarkJustBeforeTheCloseAfterALongOne_data()
    {
        QTest::addColumn<int>("longBytes");
        QTest::addColumn<int>("seconds");
        for (const int longBytes : {300, 600, 2000, 4000}) {
            for (const int seconds : {1, 20})
                QTest::addRow("%d bytes, %d s", longBytes, seconds) << longBytes << seconds;
        }
    }

    void aShortMarkJustBeforeTheCloseAfterALongOne()
    {
        QFETCH(int, longBytes);
        QFETCH(int, seconds);
        constexpr int Rate = 200;
        const QString path = dir.filePath(QStringLiteral("late-%1-%2.edf").arg(longBytes)
                                              .arg(seconds));
        EDFWriter writer(path, QList<QString>{"Fp1"}, Rate, {}, {});
        // 10 ms before the close the long text, 5 ms later (one sample) the short one.
        writer.writeData(QList<QList<float>>{QList<float>(Rate * seconds - 2, 1.0f)});
        const QString longText = numbered(1, longBytes);
        const qint64 longOnset = writer.sampleClockMs();
        // The longest texts need more records than a short record and its backlog have:
        // they are refused, and the short mark after them is taken all the same.
        const bool longTaken = writer.addMark(longText, -1);
        QVERIFY(longTaken || longBytes > 2000);
        writer.writeData(QList<QList<float>>{QList<float>(1, 1.0f)});
        QVERIFY(writer.addMark(QStringLiteral("Stop"), -1));
        const qint64 shortOnset = writer.sampleClockMs();
        QVERIFY(writer.close(true));
        QCOMPARE(writer.lostAnnotations(), 0);

        EDFReader reader(path);
        QVERIFY(reader.open());
        QList<EdfAnnotation> read;
        reader.getAnnotationList(read);
        QMap<qint64, QString> byTime;
        for (const EdfAnnotation& a : std::as_const(read))
            byTime.insert(a.onset / 10000, a.text);
        QMap<qint64, QString> expected{{shortOnset, QStringLiteral("Stop")}};
        if (longTaken)
            expected.insert(longOnset, longText);
        QCOMPARE(byTime, expected);
        QMap<qint64, QString> mneByTime;
        QString reason;
        if (!mneTextsByTime(path, mneByTime, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mneByTime, byTime);
    }

    // Two marks of one onset read back as two whatever the first one's length: a text that
    // fills the room of its parts (81 bytes at +1.5 s, 162 over two parts) or nearly does
    // must not take the next mark of its time for its rest. Lengths around one and two
    // parts' room at onsets of several lengths, the second mark ASCII or beginning with a
    // two-byte character; MNE, which joins nothing, sees the same texts in the same order.
    void twoMarksOfOneOnsetStayTwo()
    {
        const QList<int> onsets{1500, 2000, 2345};
        const QStringList seconds{QStringLiteral("Stimulus"), QStringLiteral("\u00e9clair")};
        QStringList paths;
        QList<QList<Mark>> written;
        for (const int onset : onsets) {
            for (const int base : {81, 162}) {
                for (int length = base - 8; length <= base + 8; ++length) {
                    for (const QString& second : seconds) {
                        const QList<Mark> marks{{onset, numbered(length, length)},
                                                {onset, second}};
                        const Written w =
                            record(QStringLiteral("pair-%1-%2-%3")
                                       .arg(onset).arg(length).arg(paths.size()),
                                   4, marks);
                        QCOMPARE(w.lost, 0);
                        EDFReader reader(w.path);
                        QVERIFY(reader.open());
                        QList<EdfAnnotation> read;
                        reader.getAnnotationList(read);
                        QStringList texts;
                        for (const EdfAnnotation& a : std::as_const(read)) {
                            QCOMPARE(a.onset, qint64(onset) * 10000);
                            texts << a.text;
                        }
                        QVERIFY2(texts == QStringList({marks[0].text, marks[1].text}),
                                 qPrintable(QStringLiteral("%1 bytes at %2 ms then %3: %4")
                                                .arg(length).arg(onset).arg(second)
                                                .arg(texts.join(QStringLiteral(" | ")))));
                        paths << w.path;
                        written << marks;
                    }
                }
            }
        }
        QList<MneRecording> mne;
        QString reason;
        if (!MneReader::readAll(paths, mne, reason))
            QSKIP(qPrintable(reason));
        QCOMPARE(mne.size(), paths.size());
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QString joined;
            for (const auto& [onset, text] : std::as_const(mne[i].annotations)) {
                QCOMPARE(qRound64(onset * 1000), qint64(written[i].first().ms));
                joined += text;
            }
            QCOMPARE(joined, written[i][0].text + written[i][1].text);
        }
    }

    // libbiosig's converter reads record by record and lists the parts as events in time
    // order (to its sampling resolution); skipped where it is not installed.
    void recordByRecordReaderSeesTheSameTexts_data()
    {
        readersMeetSpilledTextsWholeAndInOrder_data();
    }

    void recordByRecordReaderSeesTheSameTexts()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("save2gdf"));
        if (tool.isEmpty())
            QSKIP("save2gdf is not installed");
        QFETCH(int, seconds);
        QFETCH(QList<Mark>, marks);
        QFETCH(int, missing);
        QFETCH(int, cut);
        const Written w =
            record(QStringLiteral("gdf-%1").arg(QTest::currentDataTag()).replace(' ', '_'),
                   seconds, marks, missing, cut);
        QProcess process;
        process.start(tool, {QStringLiteral("-JSON"), w.path});
        QVERIFY(process.waitForFinished(TestWaitGuardMs));
        QCOMPARE(process.exitCode(), 0);
        const QByteArray out = process.readAllStandardOutput();
        const QJsonObject header = QJsonDocument::fromJson(out.mid(out.indexOf('{'))).object();
        QString events;
        for (const QJsonValue& event : header.value("EVENT").toArray())
            events += event.toObject().value("Description").toString();

        EDFReader reader(w.path);
        QVERIFY(reader.open());
        QList<EdfAnnotation> read;
        reader.getAnnotationList(read);
        std::stable_sort(read.begin(), read.end(),
                         [](const EdfAnnotation& a, const EdfAnnotation& b) {
                             return a.onset < b.onset;
                         });
        QString texts;
        for (const EdfAnnotation& a : std::as_const(read))
            texts += a.text;
        QCOMPARE(events, texts);
    }
};

TARVEX_TEST_MAIN(TestEdfAnnotations)
#include "tst_edfannotations.moc"
