#include "support/TestMain.h"

#include "support/SyncFixture.h"
#include "support/SyncNetwork.h"

#include <QFileInfo>

namespace {
// More records than any cap of a few tens of megabytes reads: a source with a large
// archive, whose files came and went.
constexpr int LargeBookEntries = 300000;

// The record of where the first computer's files came from holds the lineages of a large
// archive's files that are gone now, a record a line, as this program writes it; the file
// is written before the computer first starts.
void writeLargeBook(int node, NetworkSyncModel::Options& options)
{
    if (node != 0)
        return;
    const QString book = QFileInfo(options.settingsFile).dir().filePath("NetworkSyncOrigins.json");
    QByteArray text;
    text.reserve(qsizetype(LargeBookEntries) * 360);
    const QByteArray hash(32, 'a');
    const QByteArray id = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    for (int i = 0; i < LargeBookEntries; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "{\"p\":\"" + SyncNet::Project.toUtf8() + "\",\"f\":\"archive/" + n + "/"
                + SyncNet::RecordName.toUtf8() + "\",\"r\":{\"o\":\"n0\",\"oi\":\"" + id
                + "\",\"h\":\"" + hash + "\",\"s\":" + n + ",\"m\":1700000000000,\"v\":{\""
                + id + "\":3},\"e\":[\"" + hash + "\",\"" + hash + "\",\"" + hash + "\"]}}\n";
    }
    QFile file(book);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
}
}

// A source whose record of copies grew past tens of megabytes (some 300,000 files came and
// went) keeps every lineage across restarts: its corrections reach every copy.
class TestSyncLargeBook : public QObject
{
    Q_OBJECT

private slots:
    void aLargeRecordOfCopiesKeepsEveryLineage()
    {
        SyncNetwork network(3, {{0, 1}, {1, 0}, {1, 2}, {2, 1}}, 15, writeLargeBook);
        // Each rebuild of the first computer goes over the whole record; at a load of 90
        // that took longer than the usual guard, which would take slowness for a lost copy.
        network.waitGuardMs = 3 * TestWaitGuardMs;
        network.startAll();
        const QString broken = network.exerciseLineages(8);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    }
};

TARVEX_TEST_MAIN(TestSyncLargeBook)
#include "tst_synclargebook.moc"
