// Records through the EDF writer as a device would, then waits to be killed: the crash
// tests of tst_edfrecording start it, kill it with SIGKILL and read what is left.
//
//     edf_recording_child PATH FULL_RECORDS
//
// Two channels at 250 Hz in blocks of 25 samples; after blocks 2, 5 and 8 of every record
// the annotation "r<record>-b<block>". It writes FULL_RECORDS records and half of one
// more (annotated too), prints "ready" and blocks on its standard input.
//
//     edf_recording_child PATH marks PER_SECOND BYTES [multibyte]
//
// The files of one device's record: PATH (two channels at 250 Hz) and its motion file (three
// channels at 100 Hz), fed in blocks of 0.1 s as fast as it can, with marks of BYTES bytes
// (of two-byte letters with "multibyte") PER_SECOND on the sample clock into both; once both
// said they wrote a mark it prints "taken <number> <onset in ms>". After MarkSeconds of
// samples it prints "ready" and blocks on its standard input, so the parent kills it
// wherever it is.

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "edf_recording_child.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/MarkJoin.h"

using namespace RecordingChild;

namespace {

int recordFullRecords(const QString& path, int fullRecords)
{
    EDFWriter writer(path, QList<QString>{QStringLiteral("Fp1"), QStringLiteral("Fp2")}, Rate,
                     {}, {});
    if (!writer.isFileOpen())
        return 3;
    const int blocks = fullRecords * BlocksPerRecord + BlocksPerRecord / 2;
    for (int b = 0; b < blocks; ++b) {
        QList<QList<float>> block(2);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < Block; ++i)
                block[c].append(sampleValue(c, b * Block + i));
        }
        writer.writeData(block);
        const int inRecord = b % BlocksPerRecord;
        for (const int annotated : AnnotatedBlocks) {
            if (inRecord == annotated)
                writer.addAnnotation(
                    QStringLiteral("r%1-b%2").arg(b / BlocksPerRecord).arg(inRecord), -1, -1);
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::getchar();
    return 0;
}

int recordMarks(const QString& path, int perSecond, int bytes, bool multiByte)
{
    EDFWriter main(path, QList<QString>{QStringLiteral("Fp1"), QStringLiteral("Fp2")}, Rate,
                   {}, {});
    EDFWriter motion(MotionPath(path), QList<QString>{QStringLiteral("X"), QStringLiteral("Y"),
                                                      QStringLiteral("Z")},
                     MotionRate, {}, {});
    if (!main.isFileOpen() || !motion.isFileOpen())
        return 3;
    const QList<QList<float>> block(2, QList<float>(Rate / 10, 1.0f));
    const QList<QList<float>> motionBlock(3, QList<float>(MotionRate / 10, 2.0f));
    int marks = 0;
    bool failed = false;
    for (int tenth = 1; tenth <= MarkSeconds * 10 && !failed; ++tenth) {
        main.writeData(block);
        motion.writeData(motionBlock);
        while (marks * 10 < tenth * perSecond) {
            const QString text = MarkText(marks, bytes, multiByte);
            const qint64 onset = main.sampleClockMs();
            const MarkJoin join([n = marks, onset, &failed](bool written, const QString&) {
                if (!written) {
                    failed = true;
                    return;
                }
                std::printf("taken %d %lld\n", n, static_cast<long long>(onset));
                std::fflush(stdout);
            });
            if (!main.addMark(text, onset, join.part()) || !motion.addMark(text, onset, join.part()))
                return 4;
            join.seal();
            ++marks;
        }
    }
    if (failed)
        return 5;
    std::printf("ready\n");
    std::fflush(stdout);
    std::getchar();
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[argc > 1 ? 1 : 0]);
    if (argc == 3)
        return recordFullRecords(path, std::atoi(argv[2]));
    if ((argc == 5 || argc == 6) && QByteArray(argv[2]) == "marks")
        return recordMarks(path, std::atoi(argv[3]), std::atoi(argv[4]),
                           argc == 6 && QByteArray(argv[5]) == "multibyte");
    return 2;
}
