#include "support/TestMain.h"

#include "support/LoopbackHttpPeer.h"
#include "support/SyncFixture.h"
#include "support/SyncNetwork.h"
#include "support/SyncPageText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <atomic>

namespace {
// The first two are a computer and its clone; the third pulls from both.
const SyncPulls Serving{{2, 0}, {2, 1}};
const SyncPulls TheClonePulls{{1, 0}, {2, 0}, {2, 1}};
const SyncPulls TheFirstPulls{{0, 1}, {2, 0}, {2, 1}};
const SyncPulls BothPull{{0, 1}, {1, 0}, {2, 0}, {2, 1}};

// How a computer's entry on the third computer's page told of a peer, all along.
struct Told
{
    std::atomic<bool> twins{false};
};
}

// Computers that go by one installation id or one name (a copied settings folder, a cloned
// computer) are told apart: a computer never asks itself, one that hears two peers answer
// with one id, or its own id from elsewhere, takes nothing of theirs and says so, one of
// two clones takes a new id whichever side asks first, once, and the copies of its files
// elsewhere follow it; then every computer holds every file.
class TestSyncClones : public QObject
{
    Q_OBJECT

private slots:
    void clonesArePartedAndReplicate_data()
    {
        QTest::addColumn<SyncPulls>("pulls");
        QTest::addColumn<bool>("sameId");
        QTest::addColumn<bool>("sameName");
        const QList<QPair<const char*, SyncPulls>> ways{{"both serving a third", Serving},
                                                        {"the clone pulling", TheClonePulls},
                                                        {"the first pulling", TheFirstPulls},
                                                        {"both pulling", BothPull}};
        for (const auto& [way, pulls] : ways) {
            QTest::addRow("one id, %s", way) << pulls << true << false;
            QTest::addRow("one name, %s", way) << pulls << false << true;
            QTest::addRow("one id and name, %s", way) << pulls << true << true;
        }
    }

    void clonesArePartedAndReplicate()
    {
        QFETCH(SyncPulls, pulls);
        QFETCH(bool, sameId);
        QFETCH(bool, sameName);
        SyncNetwork network(3, pulls, 21);
        network.cloneOf(1, 0, sameId, sameName);
        Told told;
        QObject::connect(network.node(2).model.get(), &NetworkSyncModel::clientStateChanged,
                         network.node(2).model.get(),
                         [&](const QString& peer) {
                             if (network.node(2).model->client(peer).sharedId
                                 == NetworkSyncModel::SharedId_Twins)
                                 told.twins = true;
                         },
                         Qt::DirectConnection);
        network.startAll();
        for (int n = 0; n < 3; ++n) {
            for (int k = 0; k < SyncNet::FilesPerNode; ++k)
                network.writeAtSource(n, k);
        }
        QVERIFY(network.quiet());
        for (int round = 0; round < 2; ++round) {
            for (int n = 0; n < 3; ++n) {
                network.writeAtSource(n, round);
                network.editACopy(n);
            }
            QVERIFY(network.somePass());
            network.restart(round);
        }
        const QMap<QString, QByteArray> last = network.writeLastVersions();
        QVERIFY(network.quiet());
        const QString broken = network.broken(last);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));

        const QString first = network.node(0).settings()->getInstallationId();
        const QString clone = network.node(1).settings()->getInstallationId();
        QVERIFY(first != clone);
        // One of the two took a new id where they shared one (both, at most once each, only
        // when both found out in the same moment); none where only a name.
        QVERIFY(network.idChanges[0] + network.idChanges[1] >= (sameId ? 1 : 0));
        if (!sameId)
            QCOMPARE(network.idChanges[0] + network.idChanges[1], 0);
        QCOMPARE(network.idChanges[2], 0);
        // The third computer, hearing both answer with one id before, said so.
        if (sameId && pulls == Serving)
            QVERIFY(told.twins);
    }

    // A computer that finds itself among the computers it pulls from asks itself once,
    // knows itself, says so and is not asked again there; its id stays.
    void aComputerNeverAsksItself()
    {
        std::atomic<int> port{0};
        SyncSide alpha("alpha", [&port](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 50;
            options.peerPortOf = [&port](const QString&) { return int(port); };
        });
        const QString id = alpha.settings()->getInstallationId();
        port = alpha.serve();
        alpha.write("Sorvika", "r/mine.edf", "alpha's record");
        // Another name it was found under, at its own place.
        alpha.pullFrom("alpha-at-home", port);
        QTRY_COMPARE_WITH_TIMEOUT(alpha.model->client("alpha-at-home").sharedId,
                                  NetworkSyncModel::SharedId_Itself, TestWaitGuardMs);
        QVERIFY(pageSays(alpha, "alpha-at-home", "is this computer"));
        // Its steps go on without asking it again.
        for (int i = 0; i < 3; ++i)
            QVERIFY(rebuildAfter(alpha, requestRebuild(alpha)) > 0);
        QCOMPARE(alpha.settings()->getInstallationId(), id);
        QCOMPARE(alpha.model->client("alpha-at-home").state, NetworkSyncModel::Client_UnknownState);
        QCOMPARE(filesBelow(alpha.shared("Sorvika")), QStringList());
    }

    // A peer that answers with whatever id it is asked with is no clone: this computer takes
    // a new id once, and no more however often the peer answers so; nothing of the peer's
    // is taken meanwhile.
    void aPeerThatEchoesTheAskersIdTakesNoMoreThanOneNewId()
    {
        LoopbackHttpPeer echo;
        std::atomic<int> asked{0};
        echo.setResponder([&asked](const LoopbackHttpPeer::Request& request) {
            const QUrlQuery query(QUrl(QString::fromLatin1(request.target())).query());
            QJsonObject reply{{"result", true}};
            if (query.queryItemValue("action") == "projects") {
                ++asked;
                reply.insert("projects", QJsonArray{"Sorvika"});
                reply.insert("id", query.queryItemValue("id"));
                reply.insert("name", "echo");
                reply.insert("run", "the echo's run");
            } else {
                reply.insert("files", QJsonArray());
            }
            return QJsonDocument(reply).toJson(QJsonDocument::Compact);
        });
        SyncSide beta("beta", [](NetworkSyncModel::Options& options) {
            options.resyncAfterMs = 50;
        });
        int changes = 0;
        QObject::connect(beta.settings(), &NetworkSyncSettings::changedInstallationId,
                         [&changes]() { ++changes; });
        beta.pullFrom("echo", echo.port());
        QVERIFY(waitFor([&]() { return asked >= 20; }));
        QCOMPARE(changes, 1);
        QVERIFY(pageSays(beta, "echo", "went by this computer's installation id"));
    }
};

TARVEX_TEST_MAIN(TestSyncClones)
#include "tst_syncclones.moc"
