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
        MneRecording mne;
        QString reason;
        if (!MneReader::read(w.path, mne, reason))
            QSKIP(qPrintable(reason));
        QMap<qint64, QString> mneByTime;
        for (const auto& [onset, text] : std::as_const(mne.annotations))
            mneByTime[qRound64(onset * 1000)] += text;
        QCOMPARE(mneByTime, byTime);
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
        QVERIFY(process.waitForFinished(60000));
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
