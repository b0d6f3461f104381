// Records through the EDF writer as a device would, then waits to be killed: the crash
// tests of tst_edfrecording start it, kill it with SIGKILL and read what is left.
//
//     edf_recording_child PATH FULL_RECORDS
//
// Two channels at 250 Hz in blocks of 25 samples; after blocks 2, 5 and 8 of every record
// the annotation "r<record>-b<block>". It writes FULL_RECORDS records and half of one
// more (annotated too), prints "ready" and blocks on its standard input.
//
//     edf_recording_child PATH marks PER_SECOND BYTES
//
// The files of one device's record: PATH (two channels at 250 Hz) and its motion file (three
// channels at 100 Hz), fed in blocks of 0.1 s as fast as it can, with marks of BYTES bytes
// PER_SECOND on the sample clock into both; once both took a mark it prints "taken <number>
// <onset in ms>". After MarkSeconds of samples it prints "ready" and blocks on its
// standard input, so the parent kills it wherever it is.

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "edf_recording_child.h"
#include "files/edf/EDFWriter.h"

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

int recordMarks(const QString& path, int perSecond, int bytes)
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
    for (int tenth = 1; tenth <= MarkSeconds * 10; ++tenth) {
        main.writeData(block);
        motion.writeData(motionBlock);
        while (marks * 10 < tenth * perSecond) {
            const QString text = MarkText(marks, bytes);
            const qint64 onset = main.sampleClockMs();
            if (!main.addMark(text, onset) || !motion.addMark(text, onset))
                return 4;
            std::printf("taken %d %lld\n", marks, static_cast<long long>(onset));
            std::fflush(stdout);
            ++marks;
        }
    }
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
    if (argc == 5 && QByteArray(argv[2]) == "marks")
        return recordMarks(path, std::atoi(argv[3]), std::atoi(argv[4]));
    return 2;
}
