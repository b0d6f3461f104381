#include "core/server/HTWSCommandHelp.h"
#include "core/server/HTWSServer.h"
#include "core/settings/MetaDescription.h"
#include "core/text/TextHelper.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/processing/DeviceSettings.h"
#include "files/edf/EDFReader.h"
#include "frame/experiment/ExperimentInfo.h"
#include "live/commands/CommandValues.h"
#include "live/commands/LiveCommands.h"
#include "support/FailingWrites.h"
#include "support/ExgPageFixture.h"
#include "support/MessageBoxCatcher.h"
#include "support/ModalDriver.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMetaType>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <cmath>
#include <limits>

using namespace ExgPageFixture;

namespace {

constexpr int Rate = 250;

// Seconds of a 10 Hz sine, channel-wise.
QList<QList<float>> sine(int channels, double seconds)
{
    QList<float> samples;
    for (int i = 0; i < int(seconds * Rate); ++i)
        samples.append(float(40.0 * std::sin(2 * M_PI * 10.0 * i / Rate)));
    return QList<QList<float>>(channels, samples);
}

void push(AbstractReceiver* receiver, double seconds)
{
    // A second at a time, as a device delivers.
    for (double done = 0; done < seconds; done += 1) {
        for (AbstractDevice* device : receiver->devices()) {
            auto* fake = static_cast<FakeDevice*>(device);
            fake->push(sine(fake->channelCount(), std::min(1.0, seconds - done)));
        }
        deliver();
    }
}

// What a command added to the reply besides the keys every reply has.
QStringList payloadKeys(const QJsonObject& reply)
{
    QStringList keys = reply.keys();
    for (const char* common : {"command", "result", "time"})
        keys.removeAll(QString::fromLatin1(common));
    return keys;
}

QJsonArray emptyChannels(int count)
{
    QJsonArray channels;
    for (int c = 0; c < count; ++c)
        channels.append(QJsonArray());
    return channels;
}

const QStringList CommandNames = {
    "startrecord",   "stoprecord",      "addlogitem",          "addedfannotation",
    "controloptions", "bcis",           "bci",                 "lastspectrum",
    "lastspectrums", "grabfiltereddata", "graballfiltereddata", "currentdeviceinfo",
    "currentdevicesinfo", "listdevices", "getsettings",        "setsettings",
    "existingfiles"};

// Settings as the application keeps them: two that govern the server and the network,
// marked protected, beside an ordinary one and a hidden one.
class GuardedSettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(QString, UpdateServer, "")
    NT_INFO(UpdateServer, Protected, "true")
    NT_NUMBER(int, ServerMaxUrlKB, 1024, 1, 65536, 1)
    NT_INFO(ServerMaxUrlKB, Protected, "true")
    NT_NUMBER(double, VisualXSeconds, 30, 5, 1000, 5)
    NT_SETTING(QString, Tabs, "")
    NT_INFO(Tabs, NotVisible, "true")

public:
    explicit GuardedSettings(const QString& file) : NTSettings(file, true) {}
};

} // namespace

// The live page's server commands as the command server runs them: device addressing,
// the samples, spectra and indices they hand out, the record, annotation and settings
// commands, and the exchange folder.
class TestLiveCommands : public QObject
{
    Q_OBJECT

    Session exg;
    std::unique_ptr<GridFixtureModel>& model = exg.model;
    std::unique_ptr<PageExG>& page = exg.page;

    HTWSServer* server() const { return model->server(); }
    QJsonObject ask(const QString& message, const QByteArray& body = QByteArray())
    {
        return server()->processAnyMessage(message, body);
    }
    // The answer to a message sent as a program sends it, over a WebSocket of the server:
    // a command may hold its answer until it has one, as it cannot for the manual messages
    // of ask().
    QJsonObject askAsClient(const QString& message)
    {
        QWebSocket client;
        QSignalSpy connected(&client, &QWebSocket::connected);
        client.open(QUrl(QString("ws://127.0.0.1:%1").arg(server()->portWebSocket())));
        if (!connected.wait(TestWaitGuardMs))
            return {};
        QSignalSpy answered(&client, &QWebSocket::textMessageReceived);
        client.sendTextMessage(message);
        if (!answered.wait(TestWaitGuardMs))
            return {};
        return QJsonDocument::fromJson(answered.first().first().toString().toUtf8()).object();
    }
    // The page opened and its commands handed to the server, as the view does.
    PageExG* open()
    {
        exg.open();
        server()->commands.append(page->commands());
        server()->updateCommandReference();
        return page.get();
    }
    QString exchange() const { return server()->webFolder() + "files/"; }
    QString records() const { return model->recordsFolder(); }

private slots:
    void initTestCase()
    {
        exg.start();
        model->gridSettings()->setSyncAnnotation(false);
    }
    void init()
    {
        removePageFiles();
        QDir(records()).removeRecursively();
        QDir(exchange()).removeRecursively();
    }
    void cleanup() { exg.close(); }
    void cleanupTestCase() { model.reset(); }

    void commandBasesHandTheWorkToTheirHandlers()
    {
        QMap<QString, QString> args;
        QJsonObject result;
        StartRecord idle;
        QCOMPARE(idle.name(), QString("startrecord"));
        QVERIFY(idle.processCommand(Referrer::Http, result, args));
        QVERIFY(result.isEmpty());
        QVERIFY(QMetaType::fromName("QMap<QString, QString>").isValid());
        QVERIFY(QMetaType::fromName("QJsonObject").isValid());

        connect(&idle, &DravimoCommand::action, &idle,
                [](QJsonObject& r, QMap<QString, QString>& a, bool& ok) {
                    r.insert("seen", a.value("x"));
                    ok = false;
                });
        args.insert("x", "1");
        QVERIFY(!idle.processCommand(Referrer::WebSocket, result, args));
        QCOMPARE(result.value("seen").toString(), QString("1"));

        // A body reaches only the body handler of a body command; a plain command
        // ignores it.
        ExistingFiles files;
        QStringList calls;
        connect(&files, &DravimoBodyCommand::action, &files,
                [&calls](QJsonObject&, QMap<QString, QString>&, bool&) { calls << "action"; });
        connect(&files, &DravimoBodyCommand::bodyAction, &files,
                [&calls](QJsonObject&, QMap<QString, QString>&, QByteArray& body, bool& ok) {
                    calls << "body:" + body;
                    ok = false;
                });
        QByteArray body("abc");
        QVERIFY(!files.processCommandWithBody(Referrer::Http, result, args, body));
        QVERIFY(files.processCommand(Referrer::Http, result, args));
        QCOMPARE(calls, (QStringList{"body:abc", "action"}));
        QVERIFY(idle.processCommandWithBody(Referrer::Http, result, args, body) == false);
    }

    void thePageOffersItsCommandsWhileItLives()
    {
        QCOMPARE(ask("listdevices").value("result").toBool(), false);
        QVERIFY(ask("listdevices").value("error").toString().startsWith("Unsupported"));
        open();
        QStringList names;
        for (HTWSCommand* command : page->commands())
            names << command->name();
        QCOMPARE(names, CommandNames);
        for (const QString& name : CommandNames)
            QVERIFY2(!ask(name).value("error").toString().startsWith("Unsupported"),
                     qPrintable(name));
        // A page that goes without being closed by the view takes its commands along.
        exg.close();
        QVERIFY(server()->commands.isEmpty());
        QVERIFY(ask("controloptions").value("error").toString().startsWith("Unsupported"));
    }

    // help shows what each command carries; of two with one name the later, as the
    // server looks them up, and a command of the owner named "help" replaces it.
    void helpShowsWhatTheCommandsCarry()
    {
        StartRecord first;
        StartRecord second;
        second.addAlias(" Rec ");
        StopRecord stop;
        const QList<HTWSCommand*> list{&first, &stop, &second};
        const QJsonArray entries = Help::describe(list);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].toObject(), (QJsonObject{{"name", "stoprecord"}}));
        QCOMPARE(entries[1].toObject(),
                 (QJsonObject{{"name", "startrecord"}, {"aliases", QJsonArray{"rec"}}}));

        QCOMPARE(ask("help").value("commands").toArray().size(), 1);
        class Mine : public DravimoCommand
        {
        public:
            QString name() const override { return "help"; }
        } mine;
        connect(&mine, &DravimoCommand::action, &mine,
                [](QJsonObject& r, QMap<QString, QString>&, bool&) { r.insert("mine", true); });
        server()->commands.append(&mine);
        server()->updateCommandReference();
        const QJsonObject reply = ask("help");
        server()->commands.removeAll(&mine);
        server()->updateCommandReference();
        QVERIFY(reply.value("mine").toBool());
        QVERIFY(ask("help").contains("commands"));
    }

    void theNodeNamesTheDevice_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("device");
        QTest::newRow("no node") << "currentdeviceinfo" << "A";
        QTest::newRow("not a number") << "currentdeviceinfo?node=x" << "A";
        QTest::newRow("empty") << "currentdeviceinfo?node=" << "A";
        QTest::newRow("first") << "currentdeviceinfo?node=0" << "A";
        QTest::newRow("second") << "currentdeviceinfo?node=1" << "B";
        QTest::newRow("JSON number") << R"({"command":"CurrentDeviceInfo","Node":1})" << "B";
        QTest::newRow("negative") << "currentdeviceinfo?node=-1" << "";
        QTest::newRow("count") << "currentdeviceinfo?node=2" << "";
        QTest::newRow("bci past the end") << "bci?node=2" << "";
        QTest::newRow("spectrum past the end") << "lastspectrum?node=-1" << "";
        QTest::newRow("grab past the end") << "grabfiltereddata?node=5" << "";
    }
    void theNodeNamesTheDevice()
    {
        QFETCH(QString, message);
        QFETCH(QString, device);
        open();
        exg.connectNames({"B", "A"});
        const QJsonObject reply = ask(message);
        QCOMPARE(reply.value("result").toBool(), !device.isEmpty());
        if (device.isEmpty())
            QCOMPARE(payloadKeys(reply), QStringList());
        else
            QCOMPARE(reply.value("device").toObject().value("name").toString(), device);
    }

    void listsOfNoDevice_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("result");
        QTest::newRow("bcis") << "bcis" << "results" << false;
        QTest::newRow("lastspectrums") << "lastspectrums" << "devices" << false;
        QTest::newRow("currentdevicesinfo") << "currentdevicesinfo" << "devices" << false;
        QTest::newRow("listdevices") << "listdevices" << "devices" << false;
        QTest::newRow("graballfiltereddata") << "graballfiltereddata" << "data" << true;
    }
    void listsOfNoDevice()
    {
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(bool, result);
        open();
        const QJsonObject reply = ask(command);
        QCOMPARE(reply.value("result").toBool(), result);
        QCOMPARE(payloadKeys(reply), QStringList{key});
        QCOMPARE(reply.value(key).toArray(), QJsonArray());
    }

    void theDeviceInfoDescribesTheDevice()
    {
        open();
        FakeReceiver* receiver = exg.connectNames({"A", "Belt"}, [](const QString& name) {
            auto* device = new FakeDevice(name, name == "A" ? QStringList{"O1", "O2"}
                                                            : QStringList{"ECG"},
                                          name == "A" ? 250 : 500);
            device->setBattery(true, 77);
            return device;
        });
        page->processorList().first()->settings()->setTitle("Left hand");
        push(receiver, 1);

        const QJsonObject expected{
            {"name", "A"},
            {"serialNumber", "A"},
            {"model", ""},
            {"preferredChannelCount", 2},
            {"maxChannels", 2},
            {"battery", 77},
            {"channels", QJsonArray{"O1", "O2"}},
            {"currentChannelsNames", QJsonArray{"O1", "O2"}},
            {"frequency", 250},
            {"currentFrequency", 250},
            {"currentChannels", 2},
            {"title", "Left hand"},
            {"quality", QJsonArray{0, 0}},
        };
        const QJsonObject reply = ask("currentdeviceinfo");
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(reply.value("device").toObject(), expected);

        const QJsonObject list = ask("listdevices");
        QVERIFY(list.value("result").toBool());
        QCOMPARE(list.value("devices"), ask("currentdevicesinfo").value("devices"));
        const QJsonArray devices = list.value("devices").toArray();
        QCOMPARE(devices.size(), 2);
        QJsonObject first = expected;
        first.insert("node", 0);
        QCOMPARE(devices[0].toObject(), first);
        QCOMPARE(devices[1].toObject().value("node").toInt(), 1);
        QCOMPARE(devices[1].toObject().value("frequency").toDouble(), 500.0);
        QVERIFY(!devices[1].toObject().contains("title"));
    }

    void valuesAreCutToHundredths_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<double>("sent");
        QTest::newRow("negative") << -1.239f << -1.23;
        QTest::newRow("positive") << 2.789f << 2.78;
        QTest::newRow("small negative") << -0.005f << 0.0;
        QTest::newRow("whole") << 40.0f << 40.0;
        const double limit = CommandValues::SampleLimit;
        QTest::newRow("huge") << 3.0e9f << limit;
        QTest::newRow("huge negative") << -1.0e30f << -limit;
        QTest::newRow("largest float") << std::numeric_limits<float>::max() << limit;
        QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << qQNaN();
        QTest::newRow("minus infinity") << -std::numeric_limits<float>::infinity() << qQNaN();
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << qQNaN();
    }
    // A NaN in the table stands for null in the answer.
    void valuesAreCutToHundredths()
    {
        QFETCH(float, value);
        QFETCH(double, sent);
        const QJsonArray json = PageExG::floatListsToJson({{value}, {}});
        QCOMPARE(json.size(), 2);
        if (std::isnan(sent))
            QVERIFY(json[0].toArray()[0].isNull());
        else
            QCOMPARE(json[0].toArray()[0].toDouble(), sent);
        QCOMPARE(json[1].toArray(), QJsonArray());
        // What goes out stays valid JSON with no "-0".
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
        QVERIFY2(!QJsonDocument::fromJson(text).isNull(), text.constData());
        QVERIFY2(!text.contains("-0]"), text.constData());
    }

    void grabsHandOutEverySampleOnce()
    {
        open();
        FakeReceiver* receiver = exg.connectNames({"A", "B"});
        DeviceProcessor* first = page->processorList().first();
        QList<QList<float>> delivered(2);
        connect(first, &DeviceProcessor::dataReady, this, [&delivered](QList<QList<float>> b) {
            for (int c = 0; c < b.size(); ++c)
                delivered[c].append(b[c]);
        });

        push(receiver, 2);
        QJsonObject reply = ask("grabfiltereddata?node=0");
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(reply.value("data").toArray(), PageExG::floatListsToJson(delivered));
        QCOMPARE(delivered.first().size(), 2 * Rate);

        // The second grab holds only what came in between.
        delivered = QList<QList<float>>(2);
        push(receiver, 0.5);
        reply = ask("grabfiltereddata");
        QCOMPARE(reply.value("data").toArray(), PageExG::floatListsToJson(delivered));
        QCOMPARE(ask("grabfiltereddata").value("data").toArray(), emptyChannels(2));

        // Every device's own samples, in node order; device 0 was just emptied.
        push(receiver, 0.2);
        const QJsonArray all = ask("graballfiltereddata").value("data").toArray();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all[0].toArray()[0].toArray().size(), int(0.2 * Rate));
        QCOMPARE(all[1].toArray()[0].toArray().size(), int(2.7 * Rate));
        QCOMPARE(ask("graballfiltereddata").value("data").toArray(),
                 (QJsonArray{emptyChannels(2), emptyChannels(2)}));
    }

    void indicesAndSpectraOfEegDevices()
    {
        open();
        FakeReceiver* receiver = exg.connectNames({"Belt", "Head"}, [](const QString& name) {
            return new FakeDevice(name, name == "Head" ? QStringList{"O1", "O2"}
                                                       : QStringList{"ECG"},
                                  Rate);
        });
        DeviceProcessor* head = page->processorByName("Head");
        QVERIFY(head && head->isEEG());
        const QStringList definitions = {
            "{\"type\":\"Math\",\"name\":\"up\",\"color\":\"#0F0\",\"func\":\"1.239\"}",
            "{\"type\":\"Math\",\"name\":\"down\",\"color\":\"#0F0\",\"func\":\"-1.231\"}"};
        head->setUserIndexTexts({{"EEG", definitions.join('\n')}});
        head->rebuildProcessing();
        push(receiver, 8);
        QVERIFY(!head->lastSpectrums().isEmpty());

        // Head is node 1: the auto-connect list is sorted.
        QJsonObject reply = ask("bci?node=1");
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(reply.value("up").toDouble(), 1.23);
        QCOMPARE(reply.value("down").toDouble(), -1.24);
        QVERIFY(reply.contains("meditation") && reply.contains("concentration"));
        const RhythmNormSample meditation = head->meditation();
        QCOMPARE(reply.value("meditation").toDouble(),
                 meditation.current ? double(meditation.level) : 0.0);
        // Hidden indices stay inside.
        QVERIFY(!reply.contains("a_theta_f"));
        QVERIFY(reply.contains("smr"));

        // A device that is not EEG answers without spectrum and levels.
        reply = ask("lastspectrum?node=0");
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(payloadKeys(reply), QStringList());
        reply = ask("bci?node=0");
        QVERIFY(!reply.contains("meditation"));

        reply = ask("lastspectrum?node=1");
        QCOMPARE(reply.value("spectrum").toArray(),
                 PageExG::floatListsToJson(head->lastSpectrums()));
        QCOMPARE(reply.value("spectrum").toArray().size(), 2);
        QCOMPARE(reply.value("frequencyStepHz").toDouble(), head->frequencyStep());
        QCOMPARE(reply.value("windowSeconds").toDouble(), head->windowSeconds());
        QCOMPARE(reply.value("windowStepSeconds").toDouble(), head->windowStepSeconds());
        QCOMPARE(reply.value("hanningPercent").toDouble(), head->hanningPercent());
        QCOMPARE(reply.value("deviceFrequencyHz").toDouble(), double(Rate));
        QCOMPARE(reply.value("sn").toString(), QString("Head"));
        QCOMPARE(payloadKeys(ask("lastspectrum?node=1&noextras")), QStringList{"spectrum"});

        const QJsonArray spectra = ask("lastspectrums?noextras=").value("devices").toArray();
        QCOMPARE(spectra.size(), 2);
        QCOMPARE(spectra[0].toObject(), (QJsonObject{{"node", 0}}));
        QCOMPARE(spectra[1].toObject().keys(), (QStringList{"node", "spectrum"}));
        const QJsonArray results = ask("bcis").value("results").toArray();
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[1].toObject().value("up").toDouble(), 1.23);
        QCOMPARE(results[1].toObject().value("node").toInt(), 1);
    }

    void controlOptionsAreFixed()
    {
        open();
        const QJsonObject reply = ask("controloptions");
        QVERIFY(reply.value("result").toBool());
        QStringList described;
        for (const QJsonValue& control : reply.value("controls").toArray()) {
            const QJsonObject object = control.toObject();
            QCOMPARE(object.value("type").toString(), QString("proportional"));
            described << object.value("name").toString() + " " + object.value("color").toString();
        }
        QCOMPARE(described, (QStringList{"meditation #3C0", "concentration #C30",
                                         "attention #811fe3", "smr #d2810d"}));
    }

    void recordLogAndAnnotations()
    {
        open();
        QJsonObject reply = ask("startrecord");
        QVERIFY(!reply.value("result").toBool());
        QVERIFY(reply.value("preparationMs").isDouble());
        QCOMPARE(reply.value("error").toString(), page->lastRecordError());
        QCOMPARE(ask("addlogitem?text=x").value("error").toString(), QString("Start record first"));
        QCOMPARE(ask("addedfannotation?text=x").value("error").toString(),
                 QString("Start record first"));
        QVERIFY(!ask("stoprecord").value("result").toBool());

        FakeReceiver* receiver = exg.connectNames({"A", "B"});
        reply = ask("startrecord");
        QVERIFY(reply.value("result").toBool());
        QVERIFY(reply.value("preparationMs").toInt() >= 0);
        QVERIFY(!reply.contains("error"));
        const QString folder = page->recordFolder();
        push(receiver, 1);

        reply = ask("addlogitem");
        QVERIFY(!reply.value("result").toBool());
        QCOMPARE(reply.value("error").toString(), QString("Provide `text` argument"));
        reply = ask(R"({"command":"AddLogItem","Text":"Lever\tpressed\r\ntwice"})");
        QVERIFY(reply.value("result").toBool());
        QVERIFY(!reply.contains("error"));
        reply = ask("addedfannotation");
        QVERIFY(!reply.value("result").toBool());
        QCOMPARE(payloadKeys(reply), QStringList());
        reply = ask(R"({"command":"addEDFAnnotation","text":"Щелчок"})");
        QVERIFY(reply.value("result").toBool());
        push(receiver, 1);
        QVERIFY(askAsClient("stoprecord").value("result").toBool());
        QVERIFY(!page->isRecording());

        QFile log(folder + "Experiment.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(log.readAll()).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        bool isTime = false;
        lines[0].section('\t', 0, 0).toLongLong(&isTime);
        QVERIFY(isTime);
        QCOMPARE(lines[0].section('\t', 1), QString("Lever pressed  twice"));
        QCOMPARE(lines[1].section('\t', 1), QString("Щелчок"));
        for (const QString& device : {QString("A"), QString("B")}) {
            EDFReader reader(folder + device + ".edf");
            QVERIFY(reader.open());
            QCOMPARE(reader.getAnnotations().values(),
                     QStringList{TextHelper::translit("Щелчок")});
        }
    }

    // A record whose file fails its writes (a full disk) says so: in the stop's answer, the
    // record's event log and a message on the page. The answer comes once the files have
    // closed, also when the stop arrived after the device's last block (a loaded machine)
    // and they wait for the samples sent before it.
    void whatARecordCouldNotWriteIsToldOnStop()
    {
        open();
        MessageBoxCatcher boxes;
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(ask("startrecord").value("result").toBool());
        const QString folder = page->recordFolder();
        push(receiver, 1);
        QVERIFY(failWritesTo(folder + "A.edf") > 0);
        push(receiver, 1);
        // More than a sample's time passes between the device's last block and the stop.
        QTest::qSleep(3 * 1000 / Rate + 20);
        const QJsonObject reply = askAsClient("stoprecord");
        QVERIFY(reply.value("result").toBool());
        const QString warning = reply.value("warning").toString();
        QVERIFY2(warning.contains("Not every data record could be written to " + folder + "A.edf"),
                 qPrintable(warning));
        QCOMPARE(page->lastRecordWarning(), warning);

        QFile log(folder + "Experiment.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains(warning));
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().text, warning);

        // The next record that takes everything answers without a warning.
        QVERIFY(ask("startrecord").value("result").toBool());
        push(receiver, 1);
        const QJsonObject clean = askAsClient("stoprecord");
        QVERIFY(clean.value("result").toBool());
        QVERIFY(!clean.contains("warning"));
    }

    // The box that tells what a record could not write waits for the user on its own: a
    // modal one would run an event loop of its own inside the page's handler.
    void theRecordWarningBoxHoldsNothingUp()
    {
        open();
        FakeReceiver* receiver = exg.connectNames({"A"});
        QVERIFY(ask("startrecord").value("result").toBool());
        const QString folder = page->recordFolder();
        push(receiver, 1);
        QVERIFY(failWritesTo(folder + "A.edf") > 0);
        push(receiver, 1);
        // A modal box is closed as soon as it is seen, so that the test goes on to fail.
        const ModalWatch modal;
        const QString warning = askAsClient("stoprecord").value("warning").toString();
        QVERIFY2(warning.contains("Not every data record could be written"), qPrintable(warning));
        QPointer<QMessageBox> box;
        QTRY_VERIFY_WITH_TIMEOUT(
            modal.seen || ((box = page->findChild<QMessageBox*>()) && box->isVisible()),
            TestWaitGuardMs);
        QVERIFY(!modal.seen);
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QCOMPARE(box->text(), warning);
        box->close();
        QTRY_VERIFY(!box);
    }

    void studioSettings_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // What a refusal gives as its reason; empty for none.
        QTest::addColumn<QString>("reason");
        QTest::newRow("value") << "setsettings?key=VisualXSeconds&value=50" << QByteArray()
                               << true << "VisualXSeconds" << "50" << "";
        QTest::newRow("clamped") << "setsettings?key=VisualXSeconds&value=99999" << QByteArray()
                                 << true << "VisualXSeconds" << "1000" << "";
        QTest::newRow("clamped below") << "setsettings?key=VisualXSeconds&value=-3"
                                       << QByteArray() << true << "VisualXSeconds" << "5" << "";
        QTest::newRow("body") << "setsettings?key=VisualXSeconds" << QByteArray("25") << true
                              << "VisualXSeconds" << "25" << "";
        QTest::newRow("body wins over value")
            << "setsettings?key=VisualXSeconds&value=50" << QByteArray("100") << true
            << "VisualXSeconds" << "100" << "";
        QTest::newRow("other letter case")
            << "setsettings?key=visualxseconds&value=40" << QByteArray() << true
            << "VisualXSeconds" << "40" << "";
        QTest::newRow("no value") << "setsettings?key=VisualXSeconds" << QByteArray() << false
                                  << "VisualXSeconds" << "30" << "`value`";
        QTest::newRow("body without key") << "setsettings?value=50" << QByteArray("50") << false
                                          << "VisualXSeconds" << "30" << "`key`";
        QTest::newRow("no such key") << "setsettings?key=Nothing&value=1" << QByteArray()
                                     << false << "VisualXSeconds" << "30"
                                     << "no setting 'Nothing'";
        QTest::newRow("yes") << "setsettings?key=Antialiasing&value=true" << QByteArray() << true
                             << "Antialiasing" << "true" << "";
        QTest::newRow("yes as 1") << "setsettings?key=Antialiasing&value=1" << QByteArray()
                                  << true << "Antialiasing" << "true" << "";
        QTest::newRow("yes in capitals") << "setsettings?key=Antialiasing&value=TRUE"
                                         << QByteArray() << true << "Antialiasing" << "true"
                                         << "";
        QTest::newRow("no as 0 by body") << "setsettings?key=Antialiasing" << QByteArray("0")
                                         << true << "Antialiasing" << "false" << "";
        for (const char* word : {"off", "no", "banana", "", "2", "yes"})
            QTest::addRow("yes/no setting given '%s'", word)
                << QString("setsettings?key=Antialiasing&value=") + word << QByteArray() << false
                << "Antialiasing" << "false" << "true, false, 1 or 0";
        QTest::newRow("choice") << "setsettings?key=ExportBehavior&value=OnExportDoNothing"
                                << QByteArray() << true << "ExportBehavior"
                                << "OnExportDoNothing" << "";
        QTest::newRow("unknown choice") << "setsettings?key=ExportBehavior&value=Sideways"
                                        << QByteArray() << false << "ExportBehavior"
                                        << "OnExportOpenFolder"
                                        << "one of OnExportOpenFolder, OnExportOpenFile";
        QTest::newRow("not a number") << "setsettings?key=VisualXSeconds&value=abc"
                                      << QByteArray() << false << "VisualXSeconds" << "30"
                                      << "takes a number";
        QTest::newRow("not a finite number") << "setsettings?key=VisualXSeconds&value=nan"
                                             << QByteArray() << false << "VisualXSeconds"
                                             << "30" << "takes a number";
        QTest::newRow("hidden key") << "setsettings?key=Tabs&value=PageAbout" << QByteArray()
                                    << false << "Tabs" << "" << "hidden";
        QTest::newRow("hidden key by body") << "setsettings?key=LastCamera"
                                            << QByteArray("network:x") << false << "LastCamera"
                                            << "" << "hidden";
    }
    // A written setting answers what was stored, so a clamp shows.
    void studioSettings()
    {
        QFETCH(QString, message);
        QFETCH(QByteArray, body);
        QFETCH(bool, result);
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, reason);
        AbstractGridStudioSettings* settings = model->gridSettings();
        settings->setVisualXSeconds(30);
        settings->setTabs(QString());
        settings->setLastCamera(QString());
        settings->setAntialiasing(false);
        settings->setExportBehavior(AbstractStudioSettings::OnExportOpenFolder);
        open();
        const QJsonObject reply = ask(message, body);
        QCOMPARE(reply.value("result").toBool(), result);
        QCOMPARE(settings->getValue(key).toString(), stored);
        if (!result) {
            QCOMPARE(payloadKeys(reply), reason.isEmpty() ? QStringList() : QStringList{"error"});
            QVERIFY2(reply.value("error").toString().contains(reason),
                     qPrintable(reply.value("error").toString()));
            return;
        }
        QCOMPARE(payloadKeys(reply), QStringList{"value"});
        QCOMPARE(reply.value("value"), QJsonValue::fromVariant(settings->getValue(key)));
        // getsettings answers the same value.
        QCOMPARE(ask("getsettings?key=" + key).value("value"), reply.value("value"));
    }

    void protectedSettingsAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("update server") << "UpdateServer" << "http://elsewhere.example";
        QTest::newRow("server limit") << "ServerMaxUrlKB" << "65536";
        QTest::newRow("other letter case") << "updateserver" << "http://elsewhere.example";
    }
    // Refused settings keep their value and their file; the answer says why.
    void protectedSettingsAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("Settings.xml");
        GuardedSettings settings(path);
        settings.setVisualXSeconds(60);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        QVERIFY(before.contains("UpdateServer"));

        QJsonObject result;
        QVERIFY(!CommandValues::writeSetting(&settings, key, text, result));
        QVERIFY2(result.value("error").toString().contains("protected"),
                 qPrintable(result.value("error").toString()));
        QVERIFY(result.value("error").toString().contains(settings.getPropertyByName(key)->name));
        QVERIFY(!result.contains("value"));
        QCOMPARE(settings.getUpdateServer(), QString());
        QCOMPARE(settings.getServerMaxUrlKB(), 1024);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // The same object still takes an ordinary setting.
        result = QJsonObject();
        QVERIFY(CommandValues::writeSetting(&settings, "VisualXSeconds", "5000", result));
        QCOMPARE(result, (QJsonObject{{"value", 1000.0}}));
    }

    void hiddenAndProtectedSettingsAreNotHandedOut_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("ordinary") << "VisualXSeconds" << QVariant(60.0);
        QTest::newRow("protected") << "UpdateServer" << QVariant();
        QTest::newRow("protected, other letter case") << "updateserver" << QVariant();
        QTest::newRow("protected number") << "ServerMaxUrlKB" << QVariant();
        QTest::newRow("hidden") << "Tabs" << QVariant();
        QTest::newRow("missing") << "NoSuchSetting" << QVariant();
    }
    // Protected settings may hold addresses with passwords; hidden ones are the
    // application's own state.
    void hiddenAndProtectedSettingsAreNotHandedOut()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        GuardedSettings settings(dir.filePath("Settings.xml"));
        settings.setVisualXSeconds(60);
        settings.setUpdateServer("http://user:secret@updates.example");
        settings.setTabs("PageAbout");
        QCOMPARE(CommandValues::readSetting(&settings, key), value);
    }

    void readingSettings()
    {
        model->gridSettings()->setVisualXSeconds(30);
        model->gridSettings()->setEnableVirtualDevices(false);
        open();
        QJsonObject reply = ask("getsettings?key=VisualXSeconds");
        QVERIFY(reply.value("result").toBool());
        QCOMPARE(reply.value("value").toDouble(), 30.0);
        QCOMPARE(ask("getsettings?key=EnableVirtualDevices").value("value"), QJsonValue(false));
        reply = ask("getsettings?key=NoSuchSetting");
        QVERIFY(!reply.value("result").toBool());
        QCOMPARE(payloadKeys(reply), QStringList());
        QVERIFY(!ask("getsettings").value("result").toBool());
        // A hidden setting is left out like a missing one.
        model->gridSettings()->setTabs("PageAbout");
        reply = ask("getsettings?key=Tabs");
        QVERIFY(!reply.value("result").toBool());
        QCOMPARE(payloadKeys(reply), QStringList());
    }
};

TARVEX_TEST_MAIN(TestLiveCommands)
#include "tst_livecommands.moc"
