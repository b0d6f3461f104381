// Records through the EDF writer as a device would, then waits to be killed: the crash
// test of tst_edfrecording starts it, kills it with SIGKILL and reads what is left.
//
//     edf_recording_child PATH FULL_RECORDS
//
// Two channels at 250 Hz in blocks of 25 samples; after blocks 2, 5 and 8 of every record
// the annotation "r<record>-b<block>". It writes FULL_RECORDS records and half of one
// more (annotated too), prints "ready" and blocks on its standard input.

#include <QCoreApplication>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "edf_recording_child.h"
#include "files/edf/EDFWriter.h"

using namespace RecordingChild;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int fullRecords = std::atoi(argv[2]);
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
