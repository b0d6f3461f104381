// Writes a seed corpus for fuzz_edf: the test fixture's files and a few variants.
#include <QCoreApplication>
#include <QDir>

#include "support/EdfFixture.h"

// Writes eight files, seed0 to seed7, two for each pairing of the bdf and plus flags. The second
// of a pair reuses the first's spec, still with two records, and adds a second set of values: two
// annotation signals and filled patient and recording texts.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("corpus");
    QDir().mkpath(folder);
    int n = 0;
    for (bool bdf : {false, true}) {
        for (bool plus : {false, true}) {
            EdfFixtureSpec spec = EdfFixture::standard(bdf);
            spec.plus = plus;
            spec.records = 2;
            EdfFixture::write(folder + QString("/seed%1").arg(n++), spec);
            spec.annotationSignals = 2;
            spec.patient = "P-1 M 02-MAR-1999 Rex x";
            spec.recording = "Startdate 02-MAR-2002 A T E x";
            EdfFixture::write(folder + QString("/seed%1").arg(n++), spec);
        }
    }
    return 0;
}
