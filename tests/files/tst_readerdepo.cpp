/*
 * Tests the EDFReaderDepo singleton, which shares one EDFReader per path among named holders, and
 * its resave(), which writes a recording to another file or over itself. A holder registers a key
 * with reader() and gives it up with close(), or takes an EDFReaderLease or HeldReader that
 * returns its share when it goes out of scope. After the last share is gone, a reader handed out
 * by raw pointer stays alive but closed, while one held only through leases or holders is deleted.
 * The recordings a and b are written once and only read afterwards.
 */
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/edf/HeldReader.h"
#include "support/EdfFixture.h"
#include "support/TestMain.h"

// The process-wide reader cache: one reader per path, released with its last owner key.
class TestReaderDepo : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString a;
    QString b;
    EDFReaderDepo* depo = EDFReaderDepo::Instance();

    // A file whose samples are still readable through the given reader.
    static bool serves(EDFReader* reader)
    {
        // getChannelBuffData() returns 0 on success, so a closed reader shows up as a nonzero
        // result.
        double sample = 0;
        return reader->getChannelBuffData(0, 0, 1, &sample) == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        a = dir.filePath("a.edf");
        b = dir.filePath("b.edf");
        QVERIFY(EdfFixture::write(a, EdfFixture::standard(false)));
        QVERIFY(EdfFixture::write(b, EdfFixture::standard(true)));
    }

    void cleanup() { depo->closeAll(); }

    // Two keys share one reader, and the file stays open until both are closed. Closing a key that
    // was not registered takes no share away.
    void closesTheReaderWithItsLastKey()
    {
        EDFReader* reader = depo->reader(a, "prompt");
        QCOMPARE(depo->reader(a, "export"), reader);
        QVERIFY(reader->open());
        // Opening an open reader again succeeds, so a holder need not know whether another one has
        // opened it.
        QVERIFY(reader->open());

        depo->close(a, "prompt");
        QVERIFY(serves(reader));
        depo->close(a, "never-registered");
        QVERIFY(serves(reader));
        QCOMPARE(depo->openedFiles(), QStringList({a}));

        depo->close(a, "export");
        QVERIFY(!serves(reader));
        QVERIFY(depo->openedFiles().isEmpty());
        // The dropped reader stays a valid object that only reports failures.
        QCOMPARE(reader->getChannelData(0, 0, 2), QList<double>({0, 0}));

        EDFReader* again = depo->reader(a, "prompt");
        // The comparison means something because the old object is still alive: its address cannot
        // have been reused for the new reader.
        QVERIFY(again != reader);
        QVERIFY(!again->isFileOpened());
        QVERIFY(again->open());
    }

    // Keys form a set and not a counter: two reader() calls with the same key are undone by one
    // close(). Users that share a path therefore need different keys.
    void countsARepeatedKeyOnce()
    {
        EDFReader* reader = depo->reader(a, "prov");
        depo->reader(a, "prov");
        QVERIFY(reader->open());
        depo->close(a, "prov");
        QVERIFY(depo->openedFiles().isEmpty());
        QVERIFY(!serves(reader));
    }

    void ignoresUnknownPaths()
    {
        depo->close(dir.filePath("unknown.edf"), "prov");
        depo->closeEvery(dir.filePath("unknown.edf"));
        QVERIFY(depo->openedFiles().isEmpty());
    }

    // A failed open() does not remove the entry, so openedFiles() can list a path whose reader is
    // not open. Once the file exists, the next holder gets the same reader and can open it.
    void keepsAFailedReaderForTheNextHolder()
    {
        const QString later = dir.filePath("later.edf");
        EDFReader* reader = depo->reader(later, "info");
        QVERIFY(!reader->open());
        QCOMPARE(depo->openedFiles(), QStringList({later}));
        QVERIFY(EdfFixture::write(later, EdfFixture::standard(false)));
        QCOMPARE(depo->reader(later, "tdf"), reader);
        QVERIFY(reader->open());
        QCOMPARE(depo->openedReader(later), reader);
    }

    void listsPathsInOrderAndReleasesEveryKey()
    {
        depo->reader(b, "x")->open();
        depo->reader(a, "y")->open();
        depo->reader(a, "z");
        // b was registered first, so the list is ordered by path and not by registration.
        QCOMPARE(depo->openedFiles(), QStringList({a, b}));
        depo->closeEvery(a);
        QCOMPARE(depo->openedFiles(), QStringList({b}));
        depo->closeAll();
        QVERIFY(depo->openedFiles().isEmpty());
        // Both files can be opened again by anybody.
        EDFReader plain(b);
        QVERIFY(plain.open());
    }

    void aLeaseKeepsItsReaderUntilTheLastHolderGoes()
    {
        // A QPointer turns null when its object is deleted, which tells a freed reader from a
        // merely closed one without touching freed memory.
        QPointer<EDFReader> reader;
        {
            EDFReaderLease viewer = depo->lease(a, "prompt");
            EDFReaderLease plot = depo->lease(a, "plot");
            reader = viewer.get();
            QCOMPARE(plot.get(), viewer.get());
            QVERIFY(viewer->open());
            // Holders are listed in the order they came, prompt before plot, and not
            // alphabetically.
            QCOMPARE(depo->holders(a), QStringList({"prompt", "plot"}));

            // A key released by hand while leases hold the path changes nothing.
            depo->close(a, "prompt");
            viewer.release();
            QVERIFY(!viewer);
            QVERIFY(serves(plot.get()));
            QCOMPARE(depo->holders(a), QStringList({"plot"}));
        }
        // The last lease closed the file, dropped the entry and freed the reader.
        QVERIFY(depo->openedFiles().isEmpty());
        QVERIFY(!reader);
        // A separate reader can open the path only if the file itself was let go, not just the
        // cache entry.
        EDFReader plain(a);
        QVERIFY(plain.open());
    }

    // A lease on a path already held by key joins the same reader. Closing the key leaves the file
    // open for the lease, and the end of the lease closes it.
    void leasesAndKeysHoldThePathTogether()
    {
        EDFReader* byKey = depo->reader(a, "info");
        QVERIFY(byKey->open());
        QPointer<EDFReader> kept(byKey);
        {
            EDFReaderLease lease = depo->lease(a, "export");
            QCOMPARE(lease.get(), byKey);
            depo->close(a, "info");
            QVERIFY(serves(byKey));
        }
        QVERIFY(depo->openedFiles().isEmpty());
        // Handed out by pointer: it stays a valid object that only reports failures.
        QVERIFY(kept);
        QVERIFY(!serves(byKey));
    }

    void aReaderClosedUnderItsLeasesGoesWithTheLastOfThem()
    {
        EDFReaderLease first = depo->lease(a, "rsed");
        QVERIFY(first->open());
        QPointer<EDFReader> reader(first.get());
        // Moving hands the share on; the target's earlier share is given back.
        EDFReaderLease second = depo->lease(b, "rsed");
        // The share in b had no other holder, so b leaves the cache, while a stays open although
        // its lease is now another object.
        second = std::move(first);
        QVERIFY(!first);
        QCOMPARE(depo->openedFiles(), QStringList({a}));
        QCOMPARE(second.path(), a);

        // Forced closed (the file is about to be deleted): the lease holds a closed reader.
        depo->closeEvery(a);
        QVERIFY(depo->openedFiles().isEmpty());
        QVERIFY(reader);
        QVERIFY(!serves(second.get()));
        // A new holder gets a reader of its own, and the old lease lets go of the old one.
        EDFReaderLease fresh = depo->lease(a, "rsed");
        QVERIFY(fresh.get() != second.get());
        QVERIFY(fresh->open());
        // Both leases have the same path and key, so the release has to go by the reader it holds.
        // Going by name would take the share away from fresh.
        second.release();
        QVERIFY(!reader);
        QCOMPARE(depo->openedFiles(), QStringList({a}));
        QVERIFY(serves(fresh.get()));
    }

    // The offline users' holder: a reader the cache drops while it is held is freed with
    // the holder, and one that does not open leaves nothing behind.
    void aHeldReaderDroppedByTheCacheGoesWithItsHolder()
    {
        QPointer<EDFReader> reader;
        {
            // The holder opens the file while it is constructed, so it can be tested right away; a
            // lease still needs an open() call.
            HeldReader held(a, "provider");
            QVERIFY(held);
            QCOMPARE(held.path(), a);
            reader = held.get();
            QCOMPARE(depo->holders(a), QStringList({"provider"}));
            depo->closeAll();
            QVERIFY(reader);
            QVERIFY(!serves(held.get()));
        }
        QVERIFY(!reader);

        HeldReader moved;
        {
            HeldReader held(b, "provider");
            reader = held.get();
            // held is destroyed at the end of this block. Having been moved from, it must not give
            // back the share that moved now owns.
            moved = std::move(held);
        }
        QVERIFY(reader);
        QCOMPARE(depo->openedFiles(), QStringList({b}));
        moved.release();
        QVERIFY(!reader);
        QVERIFY(!moved);
        QVERIFY(depo->openedFiles().isEmpty());

        // A file that does not open leaves an empty holder with no path and no key, whereas a
        // reader taken with reader() stays in the cache after a failed open.
        HeldReader missing(dir.filePath("none.edf"), "provider");
        QVERIFY(!missing);
        QCOMPARE(missing.path(), QString());
        QVERIFY(depo->holders(dir.filePath("none.edf")).isEmpty());
    }

    void resavesWithRangesAnnotationsAndPatient_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("to another file") << false;
        QTest::newRow("over the source") << true;
    }

    // A copy reads like its source: every channel's own range (also a lopsided one),
    // the annotations, the patient data and the start.
    void resavesWithRangesAnnotationsAndPatient()
    {
        QFETCH(bool, inPlace);
        EdfFixtureSpec spec;
        spec.records = 3;
        spec.patient = "P-7 F 02-AUG-1951 Rat_7";
        spec.annotations = {{0.5, -1, "Start"}, {1.25, 0.5, "Stimulus A"}};
        // A copy that wrote one common or symmetric range for both channels would fail on -100 to
        // 5000.
        const QList<std::pair<double, double>> ranges = {{-312.5, 312.5}, {-100, 5000}};
        for (int c = 0; c < 2; ++c) {
            EdfFixtureSignal s;
            s.label = c == 0 ? "O1" : "EMG";
            s.physMin = ranges[c].first;
            s.physMax = ranges[c].second;
            s.samplesPerRecord = 25;
            // The first channel climbs in steps of 811 from -32768 to 27246, the second runs 77
            // higher, so the samples cover most of the 16-bit range without wrapping.
            for (int i = 0; i < 75; ++i)
                s.digital << (i * 811 + c * 77) % 65535 - 32768;
            spec.channels << s;
        }
        const QString tag = inPlace ? "inplace" : "copy";
        const QString source = dir.filePath(tag + "-source.edf");
        const QString copy = inPlace ? source : dir.filePath(tag + "-copy.edf");
        QVERIFY(EdfFixture::write(source, spec));
        // Everything to compare is read before resave(), since the in-place case replaces the
        // source. The reader is gone by then too, as it lives only in the block below.
        QList<QList<double>> before;
        QMap<qint64, QString> annotations;
        QDateTime start;
        {
            EDFReader original(source);
            QVERIFY(original.open());
            for (int c = 0; c < 2; ++c)
                before << original.getChannelData(c, 0, 75);
            annotations = original.getAnnotations();
            start = original.startDate();
        }
        if (!inPlace)
            QVERIFY(EdfFixture::write(copy, EdfFixture::standard()));   // replaced whole
        QVERIFY(EDFReaderDepo::resave(source, copy));
        QVERIFY(!QFile::exists(copy + ".resave.edf"));

        EDFReader result(copy);
        QVERIFY(result.open());
        QCOMPARE(result.getChannelNames(), QStringList({"O1", "EMG"}));
        QCOMPARE(result.samplingRate(), 25.0f);
        QCOMPARE(result.lengthSamples(), 75);
        // In an EDF+ patient field an underscore stands for a blank, so Rat_7 reads back as Rat 7.
        QCOMPARE(result.patientInfo().patientName, QString("Rat 7"));
        QCOMPARE(result.patientInfo().patientCode, QString("P-7"));
        QCOMPARE(result.patientInfo().sex, 0);
        QCOMPARE(result.patientInfo().birthYear, 1951);
        QCOMPARE(result.startDate(), start);
        QCOMPARE(result.getAnnotations(), annotations);
        // The header structure contains a fixed array of signal entries and is large, so it is
        // kept on the heap and off the test's stack.
        const auto header = std::make_unique<edf_hdr_struct>(result.edfHeader());
        for (int c = 0; c < 2; ++c) {
            QCOMPARE(header->signal_info[c].phys_min, ranges[c].first);
            QCOMPARE(header->signal_info[c].phys_max, ranges[c].second);
            // Half a digital step is allowed for rounding: 625 / 65535 / 2, about 0.0048, for O1
            // and 5100 / 65535 / 2, about 0.039, for EMG. The factor 1.0001 leaves room for
            // floating-point error.
            const double half = (ranges[c].second - ranges[c].first) / 65535 / 2 * 1.0001;
            const QList<double> after = result.getChannelData(c, 0, 75);
            for (int i = 0; i < 75; ++i)
                QVERIFY2(qAbs(before[c][i] - after[i]) <= half,
                         qPrintable(QString("%1/%2: %3 vs %4").arg(c).arg(i).arg(before[c][i])
                                        .arg(after[i])));
        }
    }

    // The source may be open in a viewer meanwhile.
    void resavesASourceTheCacheHoldsOpen()
    {
        // Two channels are removed so that the rest can be resaved; a fixture with mixed rates is
        // refused at the end of this test.
        EdfFixtureSpec spec = EdfFixture::standard();
        spec.channels.removeLast();
        spec.channels.removeLast();
        const QString source = dir.filePath("held.edf");
        const QString copy = dir.filePath("held-copy.edf");
        QVERIFY(EdfFixture::write(source, spec));
        QVERIFY(depo->reader(source, "prompt")->open());
        QVERIFY(EDFReaderDepo::resave(source, copy));
        EDFReader* viewer = depo->openedReader(source);
        EDFReader result(copy);
        QVERIFY(result.open());
        // The cached reader was opened before the resave and must still serve its samples after
        // it.
        QCOMPARE(result.getChannelData(0, 0, 256), viewer->getChannelData(0, 0, 256));
        // Signals of different rates cannot be copied record by record: refused whole.
        QVERIFY(!EDFReaderDepo::resave(a, dir.filePath("mixed-copy.edf")));
        QVERIFY(!QFile::exists(dir.filePath("mixed-copy.edf")));
    }

    // One record of 0.5 s holds no whole second, so resave() returns false. The target exists
    // beforehand and must keep its exact bytes, with no .resave.edf file left beside it.
    void refusesToResaveLessThanASecond()
    {
        EdfFixtureSpec spec;
        spec.records = 1;
        spec.recordDuration = "0.5";
        EdfFixtureSignal s;
        s.label = "O1";
        s.samplesPerRecord = 10;
        spec.channels << s;
        const QString source = dir.filePath("short.edf");
        const QString target = dir.filePath("short-copy.edf");
        QVERIFY(EdfFixture::write(source, spec));
        QVERIFY(EdfFixture::write(target, EdfFixture::standard()));
        // build() gives the bytes that write() is expected to have put into the target, so the
        // file need not be read before the call.
        const QByteArray untouched = EdfFixture::build(EdfFixture::standard());
        QVERIFY(!EDFReaderDepo::resave(source, target));
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), untouched);
        QVERIFY(!QFile::exists(target + ".resave.edf"));
        QVERIFY(!EDFReaderDepo::resave(dir.filePath("missing.edf"), dir.filePath("m.edf")));
    }
};

TARVEX_TEST_MAIN(TestReaderDepo)
#include "tst_readerdepo.moc"
