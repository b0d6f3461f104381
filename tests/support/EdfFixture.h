#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds small EDF, EDF+, BDF and BDF+ files byte by byte with nothing but Qt, so
// readers are tested against a writer that shares no code with the program's own
// file layer. Samples are stored as given: recordings made by the program hold
// the negated signal, so a fixture that imitates one negates its input itself.

struct EdfFixtureSignal
{
    QByteArray label;
    QByteArray unit = "uV";
    QByteArray prefilter;
    double physMin = -2000;
    double physMax = 2000;
    int digMin = -32768;
    int digMax = 32767;
    int samplesPerRecord = 8;
    // records x samplesPerRecord stored values; missing ones are written as 0.
    QList<int> digital;
};

struct EdfFixtureAnnotation
{
    double onset = 0;          // seconds
    double duration = -1;      // seconds; negative writes no duration field
    QByteArray text;
};

struct EdfFixtureSpec
{
    bool bdf = false;
    bool plus = true;
    int records = 4;
    QByteArray recordDuration = "1";
    QByteArray startDate = "02.03.02";
    QByteArray startTime = "10.11.12";
    QByteArray patient = "X X X X";
    QByteArray recording = "Startdate 02-MAR-2002 X X X";
    int annotationSignals = 1;          // plus files only
    int annotationBytes = 120;          // per annotation signal and record
    QList<EdfFixtureSignal> channels;
    // Placed in order: after the time-keeping TAL of record 0, then into the next
    // annotation signal or record whenever one is full.
    QList<EdfFixtureAnnotation> annotations;
};

class EdfFixture
{
public:
    // Three data signals of 64, 32 and 8 samples per 1 s record, four records,
    // three annotations (one with a duration, one with a non-ASCII text).
    static EdfFixtureSpec standard(bool bdf = false);

    static QByteArray build(const EdfFixtureSpec& spec);
    static bool write(const QString& path, const EdfFixtureSpec& spec);
    static bool writeBytes(const QString& path, const QByteArray& bytes);

    // The physical value a reader must give for a stored value.
    static double physical(const EdfFixtureSignal& signal, int digital);

    // Byte offset of field k (0 label .. 9 reserved) of signal i in a header of ns signals.
    static int signalField(int ns, int field, int signal);
    static int signalFieldWidth(int field);
    // Overwrites a blank-padded field of the built file.
    static void setField(QByteArray& file, int offset, int width, const QByteArray& text);
};
