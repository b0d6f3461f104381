#include <QTest>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "devices/processing/KeptSamples.h"
#include "support/TestMain.h"

// The blocks a processor keeps for a late start come back as they went in, whatever the
// chunks did meanwhile: blocks split across a chunk's end, chunks let go and reused for
// newer samples, the window lengthened or shortened, blocks of another shape.
class TestKeptSamples : public QObject
{
    Q_OBJECT

    using Block = KeptSamples::Block;

    struct Kept
    {
        qint64 first;
        Block raw;
        Block filtered;
    };

    // Every sample distinct, so that one put in another block's, channel's or place's slot
    // shows.
    static Block block(int channels, qint64 first, int count, float tag, int shortChannel = -1)
    {
        Block b(channels);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < count - (c == shortChannel ? 1 : 0); ++i)
                b[c].append(tag + float(c) * 1e6f + float(first + i));
        }
        return b;
    }

    static std::vector<Kept> visited(const KeptSamples& kept, qint64 from)
    {
        std::vector<Kept> out;
        kept.forEachFrom(from, [&out](qint64 first, const Block& raw, const Block& filtered) {
            out.push_back({first, raw, filtered});
        });
        return out;
    }

private slots:
    // Blocks of varied length, kept for a window of samples, as one list of whole blocks
    // would keep them; checked after every block from several starting samples.
    void givesBackWhatAListOfBlocksKeeps_data()
    {
        QTest::addColumn<int>("window");
        // The window from block 150 on, as after a rebuild at a higher rate.
        QTest::addColumn<int>("laterWindow");
        QTest::addColumn<bool>("withRaw");
        QTest::addColumn<int>("oddEvery");
        QTest::addColumn<int>("channelsChangeAt");
        // Blocks run from 1 sample to this many.
        QTest::addColumn<int>("longest");
        QTest::newRow("a window's worth, wrapping many times")
            << 700 << 700 << false << 0 << -1 << 41;
        QTest::newRow("raw beside filtered") << 700 << 700 << true << 0 << -1 << 41;
        QTest::newRow("a longer window while chunks are reused")
            << 700 << 5000 << true << 0 << -1 << 41;
        // A device rebuilt at a lower rate: the chunks come down to the new window's size.
        QTest::newRow("a shorter window after a higher rate")
            << 5000 << 700 << true << 0 << -1 << 41;
        QTest::newRow("a block with a short channel now and then")
            << 900 << 900 << true << 7 << -1 << 41;
        QTest::newRow("another channel count while the old is kept")
            << 900 << 900 << false << 0 << 150 << 41;
        // A minute of a 1 Hz device, one sample a block.
        QTest::newRow("a slow device's minute") << 60 << 60 << true << 0 << -1 << 1;
        // Blocks that span several chunks, a minute at 2,000 Hz, then at 250 Hz.
        QTest::newRow("long blocks, a fast device's minute, then a slow one's")
            << 120000 << 15000 << true << 0 << -1 << 4096;
        QTest::newRow("long blocks of another channel count while the old are kept")
            << 15000 << 15000 << true << 0 << 150 << 4096;
    }
    void givesBackWhatAListOfBlocksKeeps()
    {
        QFETCH(int, window);
        QFETCH(int, laterWindow);
        QFETCH(bool, withRaw);
        QFETCH(int, oddEvery);
        QFETCH(int, channelsChangeAt);
        QFETCH(int, longest);
        // A minute at 2,000 Hz is checked now and then: every block would copy it 1,200 times.
        const int checkEvery = window > 20000 ? 13 : 1;
        KeptSamples kept;
        std::deque<Kept> model;
        qint64 next = 0;
        for (int b = 0; b < 400; ++b) {
            const int channels = channelsChangeAt >= 0 && b >= channelsChangeAt ? 5 : 8;
            // Lengths from 1 to longest, so that blocks straddle a chunk's end at many offsets.
            const int count = 1 + (b * 17) % longest;
            const int shortChannel = oddEvery > 0 && b % oddEvery == 0 ? 2 : -1;
            const Block filtered = block(channels, next, count, 0.5f, shortChannel);
            // Raw on some blocks only, as when the chain is rebuilt with raw recording.
            const Block raw = withRaw && b % 3 ? block(channels, next, count, 0.25f) : Block();
            if (b == 150)
                window = laterWindow;
            QVERIFY(kept.add(next, raw, filtered));
            model.push_back({next, raw, filtered});
            next += count;
            kept.dropBefore(next - window);
            while (model.front().first + model.front().filtered.first().size() < next - window)
                model.pop_front();

            QCOMPARE(kept.first(), model.front().first);
            if (b % checkEvery != 0 && b != 399)
                continue;
            for (const qint64 from : {qint64(0), next - window / 2, next - 1}) {
                const std::vector<Kept> got = visited(kept, from);
                std::vector<Kept> expected;
                for (const Kept& k : model) {
                    if (k.first + k.filtered.first().size() > from)
                        expected.push_back(k);
                }
                QCOMPARE(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    QCOMPARE(got[i].first, expected[i].first);
                    QCOMPARE(got[i].filtered, expected[i].filtered);
                    QCOMPARE(got[i].raw, expected[i].raw);
                }
            }
        }
        // Room for the window's samples and the blocks at its ends and a chunk partly used at
        // each end, not for what an earlier window needed: chunks let go are not held here.
        constexpr qint64 Chunk = KeptSamples::ChunkSamples;
        QVERIFY2(kept.room() <= ((window + 2 * longest) / Chunk + 2) * Chunk,
                 qPrintable(QString::number(kept.room())));
    }

    // A slow device with many channels: its minute lies in one chunk or across two, and
    // nothing more is held for it (a chunk of 64 channels is 256 KiB, one for raw beside it).
    void holdsNoChunkBeyondASlowDevicesMinute()
    {
        constexpr qint64 Chunk = KeptSamples::ChunkSamples;
        KeptSamples kept;
        for (qint64 next = 0; next < 3 * Chunk + 200; ++next) {
            QVERIFY(kept.add(next, block(64, next, 1, 0.25f), block(64, next, 1, 0.5f)));
            kept.dropBefore(next + 1 - 60);
            const qint64 spanned = next / Chunk - kept.first() / Chunk + 1;
            QVERIFY2(kept.room() <= spanned * Chunk,
                     qPrintable(QStringLiteral("sample %1: room %2").arg(next).arg(kept.room())));
        }
        const std::vector<Kept> got = visited(kept, 0);
        QCOMPARE(got.front().filtered, block(64, got.front().first, 1, 0.5f));
        QCOMPARE(got.back().raw, block(64, 3 * Chunk + 199, 1, 0.25f));
    }

    // Chunks one kept samples lets go serve the next (a device started again, another
    // device) and are never in two at once: two sets of kept samples filled in turn, one
    // cleared and the other made afresh again and again, each gives back its own blocks;
    // what is held for later never passes its bound.
    void chunksLetGoServeOthersAndAreHeldWithinABound()
    {
        constexpr qint64 Chunk = KeptSamples::ChunkSamples;
        constexpr int Window = 5000;
        auto a = std::make_unique<KeptSamples>();
        auto b = std::make_unique<KeptSamples>();
        std::deque<Kept> modelA;
        std::deque<Kept> modelB;
        qint64 nextA = 0;
        qint64 nextB = 0;
        const auto step = [](KeptSamples& kept, std::deque<Kept>& model, qint64& next,
                             float tag, int count) {
            const Block filtered = block(8, next, count, tag);
            const Block raw = block(8, next, count, tag + 0.25f);
            QVERIFY(kept.add(next, raw, filtered));
            model.push_back({next, raw, filtered});
            next += count;
            kept.dropBefore(next - Window);
            while (model.front().first + model.front().filtered.first().size() < next - Window)
                model.pop_front();
        };
        const auto same = [](const KeptSamples& kept, const std::deque<Kept>& model) {
            const std::vector<Kept> got = visited(kept, 0);
            QCOMPARE(got.size(), model.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                QCOMPARE(got[i].first, model[i].first);
                QCOMPARE(got[i].filtered, model[i].filtered);
                QCOMPARE(got[i].raw, model[i].raw);
            }
        };
        for (int round = 0; round < 6; ++round) {
            for (int i = 0; i < 600; ++i) {
                step(*a, modelA, nextA, 0.5f, 1 + (i * 13) % 37);
                step(*b, modelB, nextB, 0.75f, 1 + (i * 7) % 29);
            }
            same(*a, modelA);
            same(*b, modelB);
            if (QTest::currentTestFailed())
                return;
            if (round % 2 == 0) {
                a->clear();
                modelA.clear();
            } else {
                // Its chunks are held for the next; the one made afresh takes them back.
                const std::size_t before = KeptSamples::letGoBytes();
                const auto bytes = std::size_t(b->room() * 8 * 2) * sizeof(float);
                b.reset();
                const std::size_t after = KeptSamples::letGoBytes();
                if (before + bytes <= KeptSamples::LetGoBytes)
                    QCOMPARE(after, before + bytes);
                QVERIFY(after <= KeptSamples::LetGoBytes);
                b = std::make_unique<KeptSamples>();
                modelB.clear();
                // One chunk's worth fills one chunk of filtered and one of raw samples.
                step(*b, modelB, nextB, 0.75f, int(Chunk));
                QCOMPARE(KeptSamples::letGoBytes(), after - std::size_t(8 * Chunk * 2) * sizeof(float));
            }
        }

        // Kept samples of 64 channels (256 KiB a chunk) let go far more than the bound.
        for (int i = 0; i < 4; ++i) {
            KeptSamples wide;
            for (qint64 next = 0; next < 40 * Chunk; next += Chunk)
                QVERIFY(wide.add(next, block(64, next, int(Chunk), 0.25f),
                                 block(64, next, int(Chunk), 0.5f)));
        }
        QVERIFY(KeptSamples::letGoBytes() <= KeptSamples::LetGoBytes);
        QVERIFY(KeptSamples::letGoBytes() > KeptSamples::LetGoBytes / 2);
    }

    // Devices on threads of their own, of other shapes (1 to 64 channels, raw kept or not),
    // started and stopped again and again while the others run: every chunk one takes from
    // those let go is its own alone, so each late start gives back exactly its own samples.
    void devicesOnOtherThreadsNeverShareAChunk()
    {
        constexpr int Window = 3000;
        constexpr int Runs = 150;
        struct Shape
        {
            int channels;
            bool raw;
            int longest;
        };
        const std::vector<Shape> shapes = {{8, true, 60}, {8, false, 90}, {1, true, 40},
                                           {64, true, 50}, {12, false, 70}, {64, false, 120}};
        std::atomic<int> wrong{0};
        std::atomic<int> compared{0};
        std::vector<std::thread> devices;
        for (std::size_t d = 0; d < shapes.size(); ++d) {
            devices.emplace_back([&, d] {
                const Shape shape = shapes[d];
                const float tag = 0.125f * float(d + 1);
                for (int run = 0; run < Runs; ++run) {
                    KeptSamples kept;
                    std::deque<Kept> model;
                    qint64 next = run * 7;
                    for (int i = 0; i < 100; ++i) {
                        const int count = 1 + (i * 11 + run) % shape.longest;
                        const Block filtered = block(shape.channels, next, count, tag);
                        const Block raw =
                            shape.raw ? block(shape.channels, next, count, tag + 0.5f) : Block();
                        kept.add(next, raw, filtered);
                        model.push_back({next, raw, filtered});
                        next += count;
                        kept.dropBefore(next - Window);
                        while (model.front().first + model.front().filtered.first().size()
                               < next - Window)
                            model.pop_front();
                    }
                    const std::vector<Kept> got = visited(kept, 0);
                    bool same = got.size() == model.size();
                    for (std::size_t b = 0; same && b < got.size(); ++b)
                        same = got[b].first == model[b].first && got[b].raw == model[b].raw
                               && got[b].filtered == model[b].filtered;
                    wrong += same ? 0 : 1;
                    ++compared;
                    // Every other run is a record start: the kept samples are cleared first.
                    if (run % 2)
                        kept.clear();
                }
            });
        }
        for (std::thread& device : devices)
            device.join();
        QCOMPARE(compared.load(), int(shapes.size()) * Runs);
        QCOMPARE(wrong.load(), 0);
        QVERIFY(KeptSamples::letGoBytes() <= KeptSamples::LetGoBytes);
    }

    void keepsNoEmptyBlockAndStartsAfreshWhenCleared()
    {
        KeptSamples kept;
        QVERIFY(!kept.add(0, {}, Block()));
        QVERIFY(!kept.add(0, {}, Block(8)));
        QVERIFY(kept.isEmpty());
        QVERIFY(kept.add(100, {}, block(8, 100, 12, 0)));
        kept.clear();
        QVERIFY(kept.isEmpty());
        QCOMPARE(kept.first(), 0);
        QVERIFY(visited(kept, 0).empty());
        const Block again = block(3, 112, 13, 0);
        QVERIFY(kept.add(112, {}, again));
        const std::vector<Kept> got = visited(kept, 0);
        QCOMPARE(got.size(), std::size_t(1));
        QCOMPARE(got[0].first, 112);
        QCOMPARE(got[0].filtered, again);
    }
};

TARVEX_TEST_MAIN(TestKeptSamples)
#include "tst_keptsamples.moc"
