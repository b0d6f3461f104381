/*
 * Checks NetworkSyncSettings by driving its setters, reload() and getters against small XML files
 * in one temporary folder, and reading the result back, in places through a second object on the
 * same file. The two peer lists are covered as text and as parsed lists: found computers as
 * name:address lines, enabled ones as names joined by semicolons. Later tests cover the switches,
 * ports and installation id that must outlast an object, the names a computer may carry, the
 * project table, and how SyncProject derives a companion file's path from a record's. The folder
 * is shared by the whole run, so tests keep apart by using different file names.
 */
#include "support/TestMain.h"

#include <QUuid>

#include "sync/NetworkSyncSettings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

// The sync settings file and the two peer lists it carries.
class TestSyncSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString file(const QString& name) const { return dir.path() + "/" + name; }
    // Opening with WriteOnly truncates, so a second call with the same name replaces the whole
    // file. The elements go in as they are and must already be valid XML. The file is closed when
    // the function returns, so a reload() right after it sees the full text.
    void writeSettings(const QString& name, const QByteArray& elements)
    {
        QFile out(file(name));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("<?xml version=\"1.0\"?>\n<NetworkSyncSettings>\n" + elements
                  + "</NetworkSyncSettings>\n");
    }

private slots:
    void readsTheFoundComputersLineByLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("two computers") << "lab1:10.0.0.1\nlab2:10.0.0.2"
                                       << QStringList{"lab1", "lab2"}
                                       << QStringList{"10.0.0.1", "10.0.0.2"};
        QTest::newRow("no colon or two are skipped") << "lab1\nlab2:10.0.0.2:80\nlab3:10.0.0.3"
                                                     << QStringList{"lab3"}
                                                     << QStringList{"10.0.0.3"};
        // The single colon is enough; the computer is kept with an empty address.
        QTest::newRow("ending with its colon") << "lab1:" << QStringList{"lab1"}
                                               << QStringList{""};
        QTest::newRow("empty") << "" << QStringList() << QStringList();
    }
    void readsTheFoundComputersLineByLine()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, addresses);
        NetworkSyncSettings settings(file("found.xml"));
        // With saving off, the text set next stays in memory, and the rows, which share one file
        // name, leave nothing behind for each other.
        settings.setAutoSave(false);
        settings.setFoundClientsStr(text);
        settings.reload();
        const QMap<QString, QString> found = settings.foundClients();
        // QMap hands out keys in sorted order and values in the order of their keys, so the
        // expected lists must be written in name order.
        QCOMPARE(found.keys(), names);
        QCOMPARE(found.values(), addresses);
    }

    // The second file names lab2 alone, yet both are expected: reload() merges into the map
    // instead of clearing it first.
    void reloadKeepsComputersTheFileNoLongerNames()
    {
        writeSettings("keep.xml", "<FoundClientsStr>lab1:10.0.0.1</FoundClientsStr>\n");
        NetworkSyncSettings settings(file("keep.xml"));
        settings.reload();
        writeSettings("keep.xml", "<FoundClientsStr>lab2:10.0.0.2</FoundClientsStr>\n");
        settings.reload();
        QCOMPARE(settings.foundClients().keys(), (QStringList{"lab1", "lab2"}));
    }

    void anEmptyEnabledListEnablesNobody_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("enabled");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("two") << "lab1;lab2" << QStringList{"lab1", "lab2"};
        // Splitting ";lab1;;" at the semicolons gives "", "lab1", "" and ""; just the one with
        // text may remain.
        QTest::newRow("empty parts") << ";lab1;;" << QStringList{"lab1"};
    }
    void anEmptyEnabledListEnablesNobody()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, enabled);
        writeSettings("enabled.xml", "<EnabledClientsStr>" + text.toUtf8()
                                         + "</EnabledClientsStr>\n");
        NetworkSyncSettings settings(file("enabled.xml"));
        settings.reload();
        QCOMPARE(settings.enabledClients(), enabled);
        // Splitting an empty text can yield one empty part, which would make the empty name count
        // as enabled.
        QVERIFY(!settings.isClientEnabled(QString()));
    }

    void enablingTwiceStoresAndSavesOnce()
    {
        NetworkSyncSettings settings(file("twice.xml"));
        settings.reload();
        // Attached after the reload, so the count covers the calls below and not the loading.
        QSignalSpy changed(&settings, &NetworkSyncSettings::changedEnabledClientsStr);
        settings.setClientEnabled("lab1", true);
        settings.setClientEnabled("lab1", true);
        settings.setClientEnabled("lab2", true);
        // Three calls but two changes, since the second lab1 leaves the list as it was.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(settings.getEnabledClientsStr(), QString("lab1;lab2"));
        QVERIFY(settings.isClientEnabled("lab1"));
        QVERIFY(!settings.isClientEnabled("LAB1"));

        settings.setClientEnabled("lab1", false);
        settings.setClientEnabled("lab1", false);
        // The first removal brings the count from 2 to 3; the second finds nothing to remove.
        QCOMPARE(changed.size(), 3);

        // The first object is still alive here, so the list must have been written by the setter
        // itself, not on destruction.
        NetworkSyncSettings again(file("twice.xml"));
        again.reload();
        QCOMPARE(again.enabledClients(), QStringList{"lab2"});
    }

    void savingUnchangedFoundComputersSignalsNothing()
    {
        NetworkSyncSettings settings(file("unchanged.xml"));
        settings.reload();
        QSignalSpy changed(&settings, &NetworkSyncSettings::changedFoundClientsStr);
        QVERIFY(settings.setFoundClient("lab2", "10.0.0.2"));
        QVERIFY(settings.setFoundClient("lab1", "10.0.0.1"));
        QVERIFY(settings.saveFoundClients());
        // Two computers added and one save add up to a single signal; the text then lists them by
        // name, not in the order they were added.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(settings.getFoundClientsStr(), QString("lab1:10.0.0.1\nlab2:10.0.0.2"));
        // The return value tells whether the text changed, so a repeated save gives false.
        QVERIFY(!settings.saveFoundClients());
        QCOMPARE(changed.size(), 1);
    }

    void theFoundListHasARoof()
    {
        NetworkSyncSettings settings(file("roof.xml"));
        settings.setAutoSave(false);
        for (int i = 0; i < NetworkSyncSettings::MaxFoundClients; ++i)
            QVERIFY(settings.setFoundClient(QString("lab%1").arg(i), "10.0.0.1"));
        // The limit applies to new names only: the map is full, but changing the address of a
        // known name does not make it grow.
        QVERIFY(!settings.setFoundClient("one-too-many", "10.0.0.1"));
        // A known computer may still move.
        QVERIFY(settings.setFoundClient("lab0", "10.0.0.9"));
        QCOMPARE(settings.foundClients().value("lab0"), QString("10.0.0.9"));
    }

    void theSwitchesAndPortsPersist()
    {
        {
            NetworkSyncSettings settings(file("switches.xml"));
            settings.reload();
            QVERIFY(!settings.isSyncEnabled());
            QCOMPARE(settings.getBroadcastAddress(), QString("255.255.255.255"));
            QCOMPARE(settings.getDiscoveryPort(), 57116);
            QCOMPARE(settings.peerPort(), 9475);
            settings.setEnabled(true);
            settings.setServerMode(true);
            // Ports end at 65535, so 70000 is brought down to that, and the lowered value is what
            // the second object reads back.
            settings.setPeerHttpPort(70000);
            QCOMPARE(settings.getPeerHttpPort(), 65535);
        }
        // The first object is gone by now, so these values can come only from the file.
        NetworkSyncSettings settings(file("switches.xml"));
        settings.reload();
        QVERIFY(settings.isSyncEnabled());
        QVERIFY(settings.isServerMode());
        QCOMPARE(settings.peerPort(), 65535);
    }

    // Renamed, the computer stays the installation its peers know.
    void anInstallationKeepsTheIdItMadeOnce()
    {
        QString id;
        {
            NetworkSyncSettings settings(file("identity.xml"));
            settings.reload();
            id = settings.getInstallationId();
            // QUuid::fromString gives a null id for text it cannot parse, so this rules out an
            // empty id as well as a malformed one.
            QVERIFY(!QUuid::fromString(id).isNull());
            QCOMPARE(settings.own(), (SyncComputer{id, settings.ownName()}));
        }
        NetworkSyncSettings settings(file("identity.xml"));
        settings.reload();
        settings.setComputerName("renamed");
        QCOMPARE(settings.own(), (SyncComputer{id, "renamed"}));
        // A different settings file stands for a different installation and must get its own id.
        NetworkSyncSettings another(file("another.xml"));
        another.reload();
        QVERIFY(another.getInstallationId() != id);
    }

    void namesPeersMayCarry_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("host name") << "LAB-PC-07" << true;
        // The longest name allowed; the row with 65 characters lies just past the limit.
        QTest::newRow("64 characters") << QString(64, 'x') << true;
        QTest::newRow("Cyrillic") << "Лаборатория" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("65 characters") << QString(65, 'x') << false;
        // A colon parts name from address and a semicolon parts enabled names, so a name holding
        // either could not be read back from its list. Line breaks do the same to the found
        // computers.
        QTest::newRow("colon") << "lab:1" << false;
        QTest::newRow("semicolon") << "lab;1" << false;
        QTest::newRow("at") << "lab@1" << false;
        QTest::newRow("line break") << "lab\n1" << false;
        QTest::newRow("carriage return") << "lab\r" << false;
        QTest::newRow("unicode line separator") << QString("lab") + QChar(0x2028) << false;
    }
    void namesPeersMayCarry()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(NetworkSyncSettings::isValidComputerName(name), valid);
    }

    void theProjectTableLivesInDocumentsAndLocalData()
    {
        // The standard folders differ between users and systems, so their paths are swapped for
        // fixed words before comparing.
        const QString documents =
            QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        const QString local = QDir::cleanPath(
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
        const QList<SyncProject> projects = NetworkSyncSettings::Projects();
        QStringList rows;
        for (const SyncProject& project : projects) {
            QString folder = project.folder;
            folder.replace(documents, "Documents").replace(local, "AppLocalData");
            // One row reads name|folder|main|companions|kind; a project without companions leaves
            // its field empty, as in ".mp4||type".
            rows << QStringList{project.name, folder, project.mainExtension,
                                project.companionExtensions.join(","),
                                project.mainIsFileName ? "name" : "type"}
                        .join("|");
        }
        // The list is compared whole, so a project added, dropped or moved in the table has to be
        // changed here too.
        QCOMPARE(rows, (QStringList{
                           "Sorvika|Documents/Kolventa/Sorvika/Records/|.edf|"
                           ".edf.settings,.raw.bdf,.log|type",
                           "Quendor|Documents/Kolventa/Quendor/Experiments/|.mp4||type",
                           "QuendorRecords|Documents/Kolventa/Quendor/VideoRecords/|.mp4||type",
                           "Murelan|Documents/Kolventa/Murelan/|.edf|exp|type",
                           "Rotarod|AppLocalData/Rotarod/|experiment.json|status.log|name",
                           "Shelter|AppLocalData/Shelter/|video.mp4|"
                           "background.jpg,Stats.xml,Track.data|name",
                       }));
    }

    void companionsReplaceOnlyTheRecordsOwnExtension_data()
    {
        QTest::addColumn<QString>("main");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("companion");
        QTest::addColumn<QString>("path");
        QTest::newRow("settings") << ".edf" << "r/dev.edf" << ".edf.settings"
                                  << "r/dev.edf.settings";
        // The extension matches whatever its case. This companion begins with the main extension,
        // so the record keeps its ".EDF" and gains ".settings".
        QTest::newRow("upper case keeps its spelling") << ".edf" << "solo.EDF" << ".edf.settings"
                                                       << "solo.EDF.settings";
        // This companion does not begin with ".edf", so the record's extension is cut off, leaving
        // "solo" to take ".raw.bdf".
        QTest::newRow("other extension") << ".edf" << "solo.EDF" << ".raw.bdf" << "solo.raw.bdf";
        // Only the ending may change; replacing ".edf" throughout would give "x.log/dev.log".
        QTest::newRow("folder named like a record") << ".edf" << "x.edf/dev.edf" << ".log"
                                                    << "x.edf/dev.log";
        QTest::newRow("without dot") << ".edf" << "r/dev.edf" << "exp" << "r/devexp";
        // A whole file name works as an ending too: cutting "experiment.json" leaves "a/my", which
        // then takes "status.log".
        QTest::newRow("by file name") << "experiment.json" << "a/myexperiment.json"
                                      << "status.log" << "a/mystatus.log";
        // A path that does not end with the main extension has no companion, shown by an empty
        // path.
        QTest::newRow("not a record") << ".edf" << "r/dev.bdf" << ".log" << "";
    }
    void companionsReplaceOnlyTheRecordsOwnExtension()
    {
        QFETCH(QString, main);
        QFETCH(QString, record);
        QFETCH(QString, companion);
        QFETCH(QString, path);
        const SyncProject project("P", "/data", main, {companion});
        // The folder was given without its final slash; the constructor adds it, so paths can be
        // appended directly.
        QCOMPARE(project.folder, QString("/data/"));
        QCOMPARE(project.companionPath(record, companion), path);
    }
};

// The class is declared in a source file, so the moc output included below must come after it.
TARVEX_TEST_MAIN(TestSyncSettings)
#include "tst_syncsettings.moc"
