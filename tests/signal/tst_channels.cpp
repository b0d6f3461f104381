/*
 * Checks channels and montages from outside: what the setters, text form and JSON form of a
 * channel store and give back, and how a montage edits, copies, numbers and filters its list.
 * Functions ending in _data supply rows, and the test of the same name fetches one row per run.
 * Single-channel tests work on locals; montage tests fill a montage with raw pointers from
 * channel() and delete only what they take out or have copied for them. The two form tests meet in
 * montageFromText, where lines written by channels are read back as a list.
 */
#include "support/TestMain.h"

#include "signal/channels/AmplifierChannel.h"
#include "signal/channels/Montage.h"
#include "signal/filters/AbstractFilter.h"

#include <QJsonArray>

#include <cmath>

namespace {

// Counts destructions so a test can see every filter object deleted exactly once.
class CountingFilter : public AbstractFilter
{
public:
    // The counter is only pointed to, so it must outlive the filter: the test declares it outside
    // the block whose end destroys the channels.
    explicit CountingFilter(int* deaths) : AbstractFilter(FIR, QStringLiteral("count")), deaths(deaths) {}
    ~CountingFilter() override { ++*deaths; }
    void Reset() override {}

protected:
    float InternalProcess(float x) override { return x; }

private:
    int* deaths;
};

// Opens the filter-chain operations, which only subclasses reach.
class FilteringMontage : public Montage
{
public:
    using Montage::Montage;
    using Montage::createChannelFilterList;
    using Montage::removeChannelFilterList;
};

// Allocates with new at index 0 and scale 1. The tests that hand the result to a montage do not
// delete it themselves, so the montage has to own it from then on.
AmplifierChannel* channel(const QString& name, ChannelType type = ChannelType::EEG)
{
    auto* c = new AmplifierChannel(0, 1.0f, type);
    c->setChannelName(name);
    return c;
}

}

// Qt Test runs the private slots in the order they are declared. A slot with a _data partner runs
// once per row, and locals are built anew for each run, so no row sees the state of another.
class TestChannels : public QObject
{
    Q_OBJECT

private slots:
    void defaultChannel();
    void cutoffSettersKeepTheirValueLists();
    void typeTexts_data();
    void typeTexts();
    void fieldTexts();
    void textFormLine();
    void textFormKeepsAnyName_data();
    void textFormKeepsAnyName();
    void textFormIsReadByPosition_data();
    void textFormIsReadByPosition();
    void jsonForm();
    void copiesNeverShareFilters();

    void montageNameFromJson_data();
    void montageNameFromJson();
    void montageJsonAppendsChannels();
    void montageFromText();
    void montageAccess();
    void montageAssignmentCopiesChannels();
    void montageNumberingAndRate();
    void montageFilterChains();
    void montageChannelDataList();
};

void TestChannels::defaultChannel()
{
    const AmplifierChannel c;
    QCOMPARE(c.getIndex(), 0);
    QCOMPARE(c.getName(), QString());
    QCOMPARE(c.getChannelType(), ChannelType::EEG);
    QCOMPARE(c.getScale(), 1.0f);
    QCOMPARE(c.getGroup1(), 0u);
    QCOMPARE(c.getLPFValues(), QList<QString>({"0", "20", "30", "40", "50", "60", "70"}));
    QCOMPARE(c.getHPFValues(), QList<QString>({"0", "0.5", "1", "2", "5", "10", "20", "50"}));
    QCOMPARE(c.getBSFValues(), QList<QString>({"0", "50", "60"}));
    // The shared static range starts with "0 " and a trailing blank, while the list of a channel
    // starts with plain "0"; text from one does not match the other.
    QCOMPARE(AmplifierChannel::st_LPFRange.first(), QStringLiteral("0 "));
    QCOMPARE(AmplifierChannel::st_TypeRange.size(), 8);
    QCOMPARE(AmplifierChannel::st_GroupRange.size(), 137);
    QCOMPARE(AmplifierChannel::st_GroupRange.last(), QStringLiteral("136"));
    // Building more channels must not add to the shared static lists. The group range holds 0 to
    // 136, thus 137 entries, and is counted again after this second construction.
    AmplifierChannel other;
    QCOMPARE(AmplifierChannel::st_GroupRange.size(), 137);

    const AmplifierChannel ecg(4, 0.5f, ChannelType::ECG);
    QCOMPARE(ecg.getIndex(), 4);
    QCOMPARE(ecg.getScale(), 0.5f);
    QCOMPARE(ecg.getTextType(), QStringLiteral("ECG"));
}

void TestChannels::cutoffSettersKeepTheirValueLists()
{
    AmplifierChannel c;
    // A cut-off that is not offered yet is inserted in numeric order: 35 goes between 30 and 40,
    // so the list grows from 7 to 8 entries and the current index becomes 3.
    c.setLPF(35);
    QCOMPARE(c.getLPFValues(), QList<QString>({"0", "20", "30", "35", "40", "50", "60", "70"}));
    QCOMPARE(c.getCurrentIndexLPF(), 3u);
    // Setting the same value again must find the existing entry instead of adding a duplicate.
    c.setLPF(35);
    QCOMPARE(c.getLPFValues().size(), 8);
    // Choosing 30 only moves the index to 2; the 35 added before stays in the list.
    c.setLPF(30);
    QCOMPARE(c.getCurrentIndexLPF(), 2u);
    c.setHPF(0.1f);
    QCOMPARE(c.getHPFValues().at(1), QStringLiteral("0.1"));
    QCOMPARE(c.getCurrentIndexHPF(), 1u);
    // 100 is larger than all the offered values, so it lands behind 60 at index 3.
    c.setBSF(100);
    QCOMPARE(c.getCurrentIndexBSF(), 3u);

    // Set by record, the cut-off is not offered: its index falls back to 0.
    AmplifierChannel::Filters f;
    f.LPF = 45;
    f.HPF = 0.5f;
    f.BSF = 60;
    // The rate in a record is not taken over: 999 goes in, but the channel keeps its default of
    // 100.
    f.samplingRate = 999;
    c.setFilterData(f);
    QCOMPARE(c.getLPF(), 45.0f);
    // Index 0 is also the place of "0", so the index alone cannot tell "off" from "not offered";
    // the value itself has to be read for that.
    QCOMPARE(c.getCurrentIndexLPF(), 0u);
    // 0.5 sits at index 2, not 1, because 0.1 was inserted before it above.
    QCOMPARE(c.getCurrentIndexHPF(), 2u);
    QCOMPARE(c.getFilterRef().samplingRate, 100.0f);
    QCOMPARE(c.getLPFValues().size(), 8);
}

// The match is case-sensitive, and text that matches no type gives type 0, EEG.
void TestChannels::typeTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::newRow("EEG") << "EEG" << 0;
    QTest::newRow("ECG") << "ECG" << 1;
    QTest::newRow("Resp") << "Resp" << 4;
    QTest::newRow("Temp") << "Temp" << 7;
    QTest::newRow("lower case") << "ecg" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("unknown") << "EKG" << 0;
}

void TestChannels::typeTexts()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    // Starting from GSR makes the fallback visible: a setter that left the type alone on unknown
    // text would still report GSR instead of EEG.
    AmplifierChannel c(0, 1, ChannelType::GSR);
    c.setTextChannelType(text);
    QCOMPARE(int(c.getChannelType()), type);
    // Also ties the numbers of the enum to positions in the type list, so inserting a type in only
    // one of them fails here.
    QCOMPARE(c.getTextType(), AmplifierChannel::st_TypeRange.at(type));
}

void TestChannels::fieldTexts()
{
    AmplifierChannel c(3, 2.5f, ChannelType::EOG);
    c.setChannelName("Fp1");
    c.setGroup1(7);
    c.setGroup2(136);
    c.setHPF(0.5f);
    c.setLPF(30);
    c.setBSF(50);
    // The column order is index, type, name, both groups, scale, then HPF before LPF and BSF. The
    // text form puts the name before the type and LPF before HPF, so the two orders cannot be
    // swapped for one another.
    const QStringList expected = {"3", "EOG", "Fp1", "7", "136", "2.5", "0.5", "30", "50"};
    for (int column = 0; column < expected.size(); ++column)
        QCOMPARE(c.getTextValue(column), expected.at(column));
    // Columns run from 0 to 8; numbers on either side give an empty text rather than an access
    // outside the range.
    QCOMPARE(c.getTextValue(9), QString());
    QCOMPARE(c.getTextValue(-1), QString());
    // This view prints six fixed decimals, unlike the column text, where the same value is "0.5".
    QCOMPARE(c.getTextFilterView(), QStringLiteral("HP:0.500000;LP:30.000000;BS:50.000000;"));
    unsigned g1 = 0;
    unsigned g2 = 0;
    c.getGroupValue(g1, g2);
    QCOMPARE(g1, 7u);
    QCOMPARE(g2, 136u);
    // Comparing a channel with a string compares its name, with case taken into account.
    QVERIFY(c == QStringLiteral("Fp1"));
    QVERIFY(!(c == QStringLiteral("fp1")));

    QJsonObject json = c.toJson();
    // The type list has 8 entries, so 9 read from JSON has no text. The lookup must return an
    // empty string and not index past the end.
    json.insert("type", 9);
    QCOMPARE(AmplifierChannel(json).getTextType(), QString());
}

void TestChannels::textFormLine()
{
    AmplifierChannel c(3, 1, ChannelType::EEG);
    c.setChannelName("Fp1");
    c.setLPF(30);
    c.setHPF(0.5f);
    c.setBSF(50);
    // Pins the exact bytes, because the reader goes by position: a reordered or missing part would
    // shift the fields behind it.
    QCOMPARE(c.makeTextView(),
             QByteArray("index=3;name=Fp1;type=EEG;g1=0;g2=0;scale=1;LPF=30;HPF=0.5;BSO=50\n"));
}

// Names that contain the characters the format itself uses: the part separator, the key separator,
// the backslash and the line end.
void TestChannels::textFormKeepsAnyName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "O2";
    QTest::newRow("semicolon") << "EEG;A1";
    QTest::newRow("equals") << "Cz=ref";
    QTest::newRow("backslash") << "C:\\path";
    // Holds real backslashes followed by ; = and n. The reader must give them back as they are and
    // not turn the last pair into a line feed.
    QTest::newRow("escape-like") << "a\\;b\\=c\\n";
    // The backslash ends up right in front of the separator after the name; written plainly it
    // could be taken together with that separator.
    QTest::newRow("trailing backslash") << "T3\\";
    QTest::newRow("line feed") << "two\nlines";
    QTest::newRow("unicode and blanks") << " Fp1 α ";
    QTest::newRow("empty") << "";
}

void TestChannels::textFormKeepsAnyName()
{
    QFETCH(QString, name);
    AmplifierChannel c(12, 0.25f, ChannelType::PPG);
    c.setChannelName(name);
    c.setGroup1(4);
    c.setGroup2(9);
    c.setLPF(45);
    // 0.3 has no exact binary form and is not in the default list either. QCOMPARE on floats
    // allows a small relative difference, so the text needs enough digits but not a bit-exact
    // value.
    c.setHPF(0.3f);
    c.setBSF(60);
    const QByteArray line = c.makeTextView();
    // A line feed inside the name must be encoded, since text with several channels is split at
    // line ends; only the closing one may remain.
    QCOMPARE(line.count('\n'), 1);
    QVERIFY(line.endsWith('\n'));

    const AmplifierChannel back(QString::fromUtf8(line));
    QCOMPARE(back.getName(), name);
    QCOMPARE(back.getIndex(), 12);
    QCOMPARE(back.getChannelType(), ChannelType::PPG);
    QCOMPARE(back.getGroup1(), 4u);
    QCOMPARE(back.getGroup2(), 9u);
    QCOMPARE(back.getScale(), 0.25f);
    QCOMPARE(back.getLPF(), 45.0f);
    QCOMPARE(back.getHPF(), 0.3f);
    QCOMPARE(back.getBSF(), 60.0f);
}

void TestChannels::textFormIsReadByPosition_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields"); // index name type g1 g2 scale LPF HPF BSF
    // The same state that textFormIsReadByPosition sets up before parsing, so a field equal to
    // this row was left alone by the parser.
    const QStringList unchanged = {"2", "keep", "EMG", "1", "1", "1", "10", "1", "50"};
    // Seven parts are the minimum. With six, even the valid index 5 is not applied, so a short
    // line cannot leave a channel half changed.
    QTest::newRow("six fields change nothing") << "index=5;name=X;type=ECG;g1=1;g2=2;scale=3"
                                               << unchanged;
    // HPF and BSF have no part in the line and keep 1 and 50.
    QTest::newRow("seven fields stop at LPF") << "index=5;name=X;type=ECG;g1=1;g2=2;scale=3;LPF=40"
                                              << QStringList{"5", "X", "ECG", "1", "2", "3", "40", "1", "50"};
    QTest::newRow("keys are ignored") << "a=5;b=X;c=ECG;d=1;e=2;f=3;g=40"
                                      << QStringList{"5", "X", "ECG", "1", "2", "3", "40", "1", "50"};
    // The nameless part leaves the name at "keep" but still takes up position 2, so ECG is read as
    // the type and not as the name.
    QTest::newRow("part without = still counts") << "index=5;nameless;type=ECG;g1=1;g2=2;scale=3;LPF=40"
                                                 << QStringList{"5", "keep", "ECG", "1", "2", "3", "40", "1", "50"};
    // The part splits into name, a and b, and just the second piece is used. A real = in a name
    // survives only when makeTextView has escaped it.
    QTest::newRow("second = drops the rest") << "index=5;name=a=b;type=ECG;g1=1;g2=2;scale=3;LPF=40"
                                             << QStringList{"5", "a", "ECG", "1", "2", "3", "40", "1", "50"};
    // Groups are unsigned, so -1 fails to parse and gives 0 like the letters do. "eeg" in lower
    // case falls back to EEG, which here looks the same as a match.
    QTest::newRow("not numbers give 0") << "index=x;name=N;type=eeg;g1=-1;g2=y;scale=z;LPF=?;HPF=;BSO=q"
                                        << QStringList{"0", "N", "EEG", "0", "0", "0", "0", "0", "0"};
    QTest::newRow("windows line end") << "index=5;name=X;type=ECG;g1=1;g2=2;scale=3;LPF=40;HPF=2;BSO=60\r"
                                      << QStringList{"5", "X", "ECG", "1", "2", "3", "40", "2", "60"};
}

void TestChannels::textFormIsReadByPosition()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    AmplifierChannel c(2, 1, ChannelType::EMG);
    c.setChannelName("keep");
    c.setGroup1(1);
    c.setGroup2(1);
    c.setLPF(10);
    c.setHPF(1);
    c.setBSF(50);
    c.parseStringData(line);
    // Turning the nine fields into strings lets one comparison show all the differences of a row
    // at once.
    const QStringList got = {QString::number(c.getIndex()), c.getName(), c.getTextType(),
                             QString::number(c.getGroup1()), QString::number(c.getGroup2()),
                             QString::number(c.getScale()), QString::number(c.getLPF()),
                             QString::number(c.getHPF()), QString::number(c.getBSF())};
    QCOMPARE(got, fields);
}

void TestChannels::jsonForm()
{
    AmplifierChannel c(6, 0.5f, ChannelType::Resp);
    c.setChannelName("Flow");
    c.setGroup1(3);
    c.setGroup2(4);
    c.setLPF(35);
    c.setHPF(2);
    c.setBSF(60);
    const QJsonObject json = c.toJson();
    QCOMPARE(json.value("index").toInt(), 6);
    QCOMPARE(json.value("name").toString(), QStringLiteral("Flow"));
    // JSON stores the type as its number, 4 for Resp, where the text form stores the word.
    QCOMPARE(json.value("type").toInt(), 4);
    QCOMPARE(json.value("scale").toDouble(), 0.5);
    QCOMPARE(json.value("G1").toInt(), 3);
    QCOMPARE(json.value("G2").toInt(), 4);
    QCOMPARE(json.value("filters").toObject().value("LPF").toDouble(), 35.0);
    QCOMPARE(json.value("filters").toObject().value("BSF").toDouble(), 60.0);

    const AmplifierChannel back(json);
    QCOMPARE(back.toJson(), json);
    // Value lists and the rate are not part of the JSON form.
    QCOMPARE(back.getLPFValues().size(), 7);
    // The 35 was added to the list of c only. The channel read back has the default 7 entries, so
    // its index is 0 although its cut-off is 35.
    QCOMPARE(back.getCurrentIndexLPF(), 0u);

    // Reading JSON does not fall back to the constructor defaults: a missing scale becomes 0, not
    // 1. The index is the string "7", which QJsonValue does not convert, so it also reads as 0.
    const AmplifierChannel bare(QJsonObject{{"name", "X"}, {"index", "7"}});
    QCOMPARE(bare.getName(), QStringLiteral("X"));
    QCOMPARE(bare.getIndex(), 0);
    QCOMPARE(bare.getScale(), 0.0f);
    QCOMPARE(bare.getLPF(), 0.0f);
    QCOMPARE(bare.getHPF(), 0.0f);
    QCOMPARE(bare.getBSF(), 0.0f);
}

void TestChannels::copiesNeverShareFilters()
{
    // Declared outside the block so that it can be read after all four channels have been
    // destroyed.
    int deaths = 0;
    {
        AmplifierChannel original(2, 3, ChannelType::ECG);
        original.setChannelName("II");
        original.setLPF(35);
        original.getFilterRef().samplingRate = 500;
        original.getFilterRef().filterObjects.push_back(std::make_unique<CountingFilter>(&deaths));
        original.getFilterRef().filterObjects.push_back(std::make_unique<CountingFilter>(&deaths));

        AmplifierChannel copy(original);
        AmplifierChannel fromPointer(&original);
        AmplifierChannel assigned;
        // Gives the target a filter of its own before the assignment, to see whether the
        // assignment drops or replaces it.
        assigned.getFilterRef().filterObjects.push_back(std::make_unique<CountingFilter>(&deaths));
        assigned = original;
        for (AmplifierChannel* c : {&copy, &fromPointer, &assigned}) {
            QCOMPARE(c->getName(), QStringLiteral("II"));
            QCOMPARE(c->getChannelType(), ChannelType::ECG);
            QCOMPARE(c->getScale(), 3.0f);
            QCOMPARE(c->getLPF(), 35.0f);
            // Index 3 shows that copying also takes the extended value list, in contrast with the
            // JSON round trip.
            QCOMPARE(c->getCurrentIndexLPF(), 3u);
            QCOMPARE(c->getFilterRef().samplingRate, 500.0f);
        }
        // A copy starts with an empty chain: the filter objects hold running state and have one
        // owner, so a copy needs its chain built separately.
        QVERIFY(copy.getFilterRef().filterObjects.empty());
        QVERIFY(fromPointer.getFilterRef().filterObjects.empty());
        // The assigned channel keeps its own chain, never the original's.
        QCOMPARE(assigned.getFilterRef().filterObjects.size(), 1u);
        QCOMPARE(deaths, 0);
    }
    // Two filters of the original plus one of the assigned channel give 3. A higher count would
    // mean that a filter had been copied or deleted twice.
    QCOMPARE(deaths, 3);
}

void TestChannels::montageNameFromJson_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    // The file name is derived from the montage name by adding .xml, unless the name already ends
    // in exactly that; the check is case-sensitive, so A.XML gets a second suffix.
    QTest::newRow("plain") << "Bipolar" << "Bipolar.xml";
    QTest::newRow("with .xml") << "a.xml" << "a.xml";
    QTest::newRow("upper-case suffix") << "A.XML" << "A.XML.xml";
}

void TestChannels::montageNameFromJson()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    Montage m;
    m.push_back(channel("Fp1"));
    QJsonObject json = m.toJson();
    QCOMPARE(json.value("file_name").toString(), QString());
    json.insert("name", name);
    // A file name given in the JSON must lose against the one derived from the name.
    json.insert("file_name", "ignored.xml");
    const Montage back(json);
    QCOMPARE(back.getMontageName(), name);
    QCOMPARE(back.getMontageFileName(), fileName);
    QCOMPARE(back.getChannelNames(), QList<QString>({"Fp1"}));
}

void TestChannels::montageJsonAppendsChannels()
{
    Montage three;
    for (const char* n : {"C3", "C4", "Cz"})
        three.push_back(channel(n));
    QJsonObject json = three.toJson();
    // Without a name in the JSON, the montage must keep the one it has.
    json.remove("name");

    Montage m;
    m.setMontageName("Keep");
    m.push_back(channel("A"));
    m.push_back(channel("B"));
    // Reading appends: two channels are present and three arrive, so the list ends with five. A
    // caller that wants a replacement has to clear the montage first.
    m.fromJson(json);
    QCOMPARE(m.getChannelNames(), QList<QString>({"A", "B", "C3", "C4", "Cz"}));
    QCOMPARE(m.getMontageName(), QStringLiteral("Keep"));

    // An element that is not an object gives a default channel.
    m.fromJson(QJsonObject{{"chan_list", QJsonArray{1}}});
    QCOMPARE(m.size(), 6);
    QCOMPARE(m[5]->getName(), QString());
    QCOMPARE(m[5]->getScale(), 1.0f);
    // An empty object is still read as a channel, so its scale is 0; the number above gave a
    // default channel with scale 1.
    m.fromJson(QJsonObject{{"chan_list", QJsonArray{QJsonObject{}}}});
    QCOMPARE(m.size(), 7);
    QCOMPARE(m[6]->getScale(), 0.0f);
    m.fromJson(QJsonObject());
    QCOMPARE(m.size(), 7);
}

void TestChannels::montageFromText()
{
    AmplifierChannel a(1, 1, ChannelType::EEG);
    a.setChannelName("O1;O2");
    AmplifierChannel b(2, 1, ChannelType::ECG);
    b.setChannelName("II");
    // Each channel line already ends in a line feed, so the extra one makes an empty line. It must
    // be skipped and not become a third channel.
    const QString text = QString::fromUtf8(a.makeTextView() + "\n" + b.makeTextView());
    const Montage m(text);
    QCOMPARE(m.size(), 2);
    QCOMPARE(m.getChannelNames(), QList<QString>({"O1;O2", "II"}));
    QCOMPARE(m[1]->getChannelType(), ChannelType::ECG);
    QVERIFY(Montage(QString()).empty());
}

void TestChannels::montageAccess()
{
    Montage m({channel("O1"), channel("O2"), channel("Pz")});
    QCOMPARE(m.size(), 3);
    QVERIFY(!m.empty());
    // Access outside the list gives a null pointer, so callers have to check the result before
    // using it.
    QCOMPARE(m[-1], nullptr);
    QCOMPARE(m[3], nullptr);
    QCOMPARE(m.getIndexByName("O2"), 1);
    QCOMPARE(m.getIndexByName("o1"), -1);

    m.insert(0, channel("Fz"));
    // A position behind the end is treated as the end.
    m.insert(99, channel("Oz"));
    QCOMPARE(m.getChannelNames(), QList<QString>({"Fz", "O1", "O2", "Pz", "Oz"}));

    // erase only takes the channel out of the list, so the test first puts it in a unique_ptr;
    // otherwise nothing would delete it. The call returns the channel that has moved into the
    // freed place, here O2.
    std::unique_ptr<AmplifierChannel> taken(m[1]);
    QCOMPARE(m.erase(1)->getName(), QStringLiteral("O2"));
    QCOMPARE(taken->getName(), QStringLiteral("O1"));
    std::unique_ptr<AmplifierChannel> last(m[m.size() - 1]);
    // Nothing follows the last channel, so the result is null, the same as for a position outside
    // the list on the next line.
    QCOMPARE(m.erase(m.size() - 1), nullptr);
    QCOMPARE(m.erase(7), nullptr);
    QCOMPARE(m.getChannelNames(), QList<QString>({"Fz", "O2", "Pz"}));

    // The list has 3 entries, so 3 is just past the end; both calls must change nothing.
    m.removeChannel(3);
    m.removeChannel(-1);
    QCOMPARE(m.size(), 3);
    m.removeChannel(0);
    QCOMPARE(m.getChannelNames(), QList<QString>({"O2", "Pz"}));

    m.setMontageName("Occipital");
    Montage moved(std::move(m));
    QCOMPARE(moved.size(), 2);
    QCOMPARE(moved.getMontageName(), QStringLiteral("Occipital"));
    // The source of the move is read again on purpose: it has to be left empty and without a name.
    QCOMPARE(m.size(), 0);
    QCOMPARE(m.getMontageName(), QString());
    moved.clearChannel();
    QVERIFY(moved.empty());
}

void TestChannels::montageAssignmentCopiesChannels()
{
    Montage two({channel("A"), channel("B")});
    two.setMontageName("Two");
    two.setCurrentSampleFreq(500);
    Montage five;
    for (int i = 0; i < 5; ++i)
        five.push_back(channel(QString::number(i)));
    five.setCurrentSampleFreq(250);

    // The five channels are replaced by copies of two. The name comes along, but the sampling rate
    // stays at 250, so assigning a layout does not change the rate in use.
    five = two;
    QCOMPARE(five.getChannelNames(), QList<QString>({"A", "B"}));
    QCOMPARE(five.getMontageName(), QStringLiteral("Two"));
    QCOMPARE(five.getCurrentSampleFreq(), 250.0f);
    QVERIFY(five[0] != two[0]);
    five = &two;
    QCOMPARE(five.size(), 2);

    QList<AmplifierChannel*> target = {channel("old")};
    // The old content is replaced and not extended, so the size is 2. The copies belong to the
    // caller, who deletes them at the end.
    two.copyChannels(target);
    QCOMPARE(target.size(), 2);
    QCOMPARE(target[1]->getName(), QStringLiteral("B"));
    QVERIFY(target[1] != two[1]);
    qDeleteAll(target);
}

void TestChannels::montageNumberingAndRate()
{
    Montage m({channel("I", ChannelType::ECG), channel("Fp1"), channel("II", ChannelType::ECG)});
    // Positions count from 1, so entries 0 and 2 give 1 and 3. All the stored indexes are still 0
    // here, which shows that the place in the list is used.
    QCOMPARE(m.getECGChannel(), QSet<int>({1, 3}));
    m.rebuildMontageChannelList();
    QCOMPARE(m[0]->getIndex(), 1);
    QCOMPARE(m[2]->getIndex(), 3);
    // The rate is passed on to the filter settings of the channels, where a chain built later can
    // find it.
    m.setCurrentSampleFreq(1000);
    QCOMPARE(m.getCurrentSampleFreq(), 1000.0f);
    for (int i = 0; i < m.size(); ++i)
        QCOMPARE(m[i]->getFilterRef().samplingRate, 1000.0f);
}

void TestChannels::montageFilterChains()
{
    FilteringMontage m;
    AmplifierChannel* lowAndNotch = channel("Fp1");
    lowAndNotch->setLPF(30);
    lowAndNotch->setBSF(50);
    AmplifierChannel* all = channel("Fp2");
    all->setLPF(40);
    all->setHPF(50); // half the default rate of 100 Hz
    all->setBSF(50);
    AmplifierChannel* none = channel("Cz");
    // The montage keeps these very pointers, so the test can look at the chains through them after
    // the calls below.
    m.push_back(lowAndNotch);
    m.push_back(all);
    m.push_back(none);

    m.createChannelFilterList();
    // Lists the filters in processing order; a cut-off of 0 adds no stage, which leaves the third
    // channel without any.
    const auto names = [](AmplifierChannel* c) {
        QStringList list;
        for (const auto& f : c->getFilterRef().filterObjects)
            list << f->filterName();
        return list;
    };
    QCOMPARE(names(lowAndNotch), QStringList({"ButterworthFilter", "NotchFilter"}));
    QCOMPARE(names(all), QStringList({"ButterworthFilter", "ButterworthFilter", "NotchFilter"}));
    QVERIFY(names(none).isEmpty());
    // Building again must replace the chain. If it appended, this one would hold four filters.
    m.createChannelFilterList();
    QCOMPARE(names(lowAndNotch).size(), 2);

    // Every chain gives finite values, also the high-pass placed at half the rate.
    for (AmplifierChannel* c : {lowAndNotch, all}) {
        float y = 0;
        for (int n = 0; n < 500; ++n) {
            y = std::sin(n * 0.3f);
            // The output of one filter is the input of the next, as in live use of a chain.
            for (const auto& f : c->getFilterRef().filterObjects)
                y = f->Process(y);
            QVERIFY(std::isfinite(y));
        }
    }

    m.removeChannelFilterList();
    QVERIFY(names(lowAndNotch).isEmpty());
    QVERIFY(names(all).isEmpty());
}

void TestChannels::montageChannelDataList()
{
    const Montage m({channel("A"), channel("B")});
    QList<ChannelData> list(4);
    list[0].color = Qt::red;
    list[0].text = "kept";
    // The list is fitted to the two channels: surplus entries go and names are written, while
    // colour and text already set for a position stay.
    m.makeChannelDataList(list);
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].name, QStringLiteral("A"));
    QCOMPARE(list[0].color, QColor(Qt::red));
    QCOMPARE(list[0].text, QStringLiteral("kept"));
    QCOMPARE(list[1].name, QStringLiteral("B"));

    QList<ChannelData> empty;
    m.makeChannelDataList(empty);
    QCOMPARE(empty.size(), 2);
    // Entries added to a list that was too short have no colour yet, so the reader of the list has
    // to supply one.
    QVERIFY(!empty[1].color.isValid());
}

TARVEX_TEST_MAIN(TestChannels)
#include "tst_channels.moc"
