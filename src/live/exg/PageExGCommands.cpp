// The server commands of the ExG live page: other programs list the connected devices,
// read their filtered samples, spectra and indices, record, annotate, read and write
// studio settings and exchange files through the command server.

#include "live/exg/PageExG.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "core/files/FileUtilities.h"
#include "core/server/HTWSServer.h"
#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/processing/DeviceSettings.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "frame/studio/AbstractStudioModel.h"
#include "live/commands/CommandValues.h"
#include "live/commands/ExchangeFolder.h"
#include "live/commands/LiveCommands.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace {

using Arguments = QMap<QString, QString>;
using Handler = void (*)(PageExG&, QJsonObject&, Arguments&, bool&);
using BodyHandler = void (*)(PageExG&, QJsonObject&, Arguments&, QByteArray&, bool&);

const QString NodeKey = QStringLiteral("node");
const QString TextKey = QStringLiteral("text");
const QString WarningKey = QStringLiteral("warning");
const QString KeyKey = QStringLiteral("key");
const QString ValueKey = QStringLiteral("value");
const QString DataKey = QStringLiteral("data");
const QString DevicesKey = QStringLiteral("devices");
const QString NoExtrasKey = QStringLiteral("noextras");
const QString StartRecordFirst = QStringLiteral("Start record first");
const QString ProvideText = QStringLiteral("Provide `text` argument");
const QString LogNotWritten = QStringLiteral("The event log could not be written");

// The device a command names by "node": its place in the page's processor list. A
// missing number, or one that is no number, is 0.
DeviceProcessor* nodeProcessor(const PageExG& page, const Arguments& args)
{
    bool ok = false;
    int node = args.value(NodeKey).toInt(&ok, 10);
    if (!ok)
        node = 0;
    const QList<DeviceProcessor*> processors = page.processorList();
    return node >= 0 && node < processors.size() ? processors[node] : nullptr;
}

// The studio settings (the application's "Settings.xml"), which the settings commands
// read and write.
NTSettings* studioSettings()
{
    return AbstractGridStudioSettings::instance();
}

// The exchange folder in the folder the command server serves its files from, within
// the server's quota.
ExchangeFolder exchangeFolder()
{
    AbstractStudioModel* model = AbstractStudioModel::instance();
    if (!model)
        return ExchangeFolder(QString());
    if (HTWSServer* server = model->server())
        return ExchangeFolder(server->webFolder(), server->limits().maxExchangeFolderBytes);
    return ExchangeFolder(model->httpPath());
}

// What the folder said of a refusal goes to the caller.
void tell(QJsonObject& result, bool ok, const QString& reason)
{
    if (!ok && !reason.isEmpty())
        result.insert(HTWSCommand::ErrorKey, reason);
}

const QString CreateFolderKey = QStringLiteral("createFolder");
const QString CleanFolderKey = QStringLiteral("cleanFolder");
const QString WriteFileKey = QStringLiteral("writeFile");
const QString RemoveFileKey = QStringLiteral("removeFile");
const QString FileNameKey = QStringLiteral("filename");
const QString FileBodyKey = QStringLiteral("filebody");

// The key under which an action of the exchange folder was given, or empty. A WebSocket
// message in JSON form reaches the command with its keys lower-cased; without this a
// "createFolder" sent so would be answered by a listing and a true result.
QString actionKey(const Arguments& args, const QString& key)
{
    if (args.contains(key))
        return key;
    const QString lower = key.toLower();
    return args.contains(lower) ? lower : QString();
}

// The handlers, one per command; CurrentDevicesInfo and ListDevices share one.
namespace answers {

void startRecord(PageExG& page, QJsonObject& result, Arguments&, bool& ok)
{
    QElapsedTimer preparation;
    preparation.start();
    ok = page.startRecord();
    result.insert(QStringLiteral("preparationMs"), preparation.elapsed());
    if (!ok && !page.lastRecordError().isEmpty())
        result.insert(HTWSCommand::ErrorKey, page.lastRecordError());
}

// What the answer to a stop adds: the record stopped all the same, and what its files did
// not take is said beside.
QJsonObject stopValues(const PageExG& page)
{
    if (page.lastRecordWarning().isEmpty())
        return {};
    return {{WarningKey, page.lastRecordWarning()}};
}

void stopRecord(PageExG& page, QJsonObject& result, bool& ok, HTWSCommand& command)
{
    ok = page.stopRecord();
    // The camera completes its video after this returns; the answer waits for the record
    // to end whole, from the event loop.
    if (ok && page.isRecording()) {
        if (const HeldReply held = command.holdReply(); held.isValid()) {
            page.whenRecordEnds([held, &page] { held.complete(stopValues(page), true); });
            return;
        }
    }
    if (ok) {
        const QJsonObject values = stopValues(page);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            result.insert(it.key(), it.value());
    }
}

void addLogItem(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    ExperimentInfo* experiment = page.experimentInfo();
    if (!page.isRecording() || !experiment) {
        result.insert(HTWSCommand::ErrorKey, StartRecordFirst);
        ok = false;
        return;
    }
    if (!args.contains(TextKey)) {
        result.insert(HTWSCommand::ErrorKey, ProvideText);
        ok = false;
        return;
    }
    // One line per item: line breaks and tabs of the text become blanks.
    ok = experiment->appendLog(AbstractGridPage::PlainText(args.value(TextKey)), QString(), -1);
    if (!ok)
        result.insert(HTWSCommand::ErrorKey, LogNotWritten);
}

// arrivalMs: when the command's message arrived (ms since the epoch); the files stamp the
// annotation then, not when its turn in the queue came.
void addEdfAnnotation(PageExG& page, QJsonObject& result, Arguments& args, bool& ok,
                      qint64 arrivalMs)
{
    // A record being stopped has closed its files.
    if (!page.takesMarks()) {
        result.insert(HTWSCommand::ErrorKey, StartRecordFirst);
        ok = false;
        return;
    }
    ok = args.contains(TextKey);
    if (ok) {
        const qint64 age =
            arrivalMs > 0 ? QDateTime::currentMSecsSinceEpoch() - arrivalMs : qint64(0);
        page.addAnnotation(args.value(TextKey), true, std::max<qint64>(0, age));
    }
}

void controlOptions(PageExG&, QJsonObject& result, Arguments&, bool& ok)
{
    static const QJsonArray controls = [] {
        const QList<QPair<QString, QString>> options = {
            {QStringLiteral("meditation"), QStringLiteral("#3C0")},
            {QStringLiteral("concentration"), QStringLiteral("#C30")},
            {QStringLiteral("attention"), QStringLiteral("#811fe3")},
            {QStringLiteral("smr"), QStringLiteral("#d2810d")},
        };
        QJsonArray array;
        for (const auto& option : options) {
            array.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("proportional")},
                                     {QStringLiteral("name"), option.first},
                                     {QStringLiteral("color"), option.second}});
        }
        return array;
    }();
    result.insert(QStringLiteral("controls"), controls);
    ok = true;
}

void bcis(PageExG& page, QJsonObject& result, Arguments&, bool& ok)
{
    QJsonArray results;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (int node = 0; node < processors.size(); ++node) {
        QJsonObject item{{NodeKey, node}};
        page.fillBCI(item, processors[node]);
        results.append(item);
    }
    result.insert(QStringLiteral("results"), results);
    ok = !processors.isEmpty();
}

void bci(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    DeviceProcessor* processor = nodeProcessor(page, args);
    ok = processor != nullptr;
    if (ok)
        page.fillBCI(result, processor);
}

void lastSpectrum(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    DeviceProcessor* processor = nodeProcessor(page, args);
    ok = processor != nullptr;
    if (ok)
        page.fillSpectrum(result, processor, args);
}

void lastSpectrums(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    QJsonArray devices;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (int node = 0; node < processors.size(); ++node) {
        QJsonObject item{{NodeKey, node}};
        page.fillSpectrum(item, processors[node], args);
        devices.append(item);
    }
    result.insert(DevicesKey, devices);
    ok = !processors.isEmpty();
}

void grabFilteredData(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    DeviceProcessor* processor = nodeProcessor(page, args);
    ok = processor != nullptr;
    if (ok)
        result.insert(DataKey, PageExG::floatListsToJson(processor->grabFilteredData()));
}

void grabAllFilteredData(PageExG& page, QJsonObject& result, Arguments&, bool& ok)
{
    QJsonArray data;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (DeviceProcessor* processor : processors)
        data.append(PageExG::floatListsToJson(processor->grabFilteredData()));
    result.insert(DataKey, data);
    ok = true;
}

void currentDeviceInfo(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    DeviceProcessor* processor = nodeProcessor(page, args);
    ok = processor != nullptr;
    if (ok)
        result.insert(QStringLiteral("device"), page.fillDeviceInfo(processor));
}

void devicesInfo(PageExG& page, QJsonObject& result, Arguments&, bool& ok)
{
    QJsonArray devices;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (int node = 0; node < processors.size(); ++node) {
        QJsonObject item = page.fillDeviceInfo(processors[node]);
        item.insert(NodeKey, node);
        devices.append(item);
    }
    result.insert(DevicesKey, devices);
    ok = !processors.isEmpty();
}

void getSettings(PageExG&, QJsonObject& result, Arguments& args, bool& ok)
{
    const QVariant value = args.contains(KeyKey)
                               ? CommandValues::readSetting(studioSettings(), args.value(KeyKey))
                               : QVariant();
    ok = value.isValid();
    if (ok)
        result.insert(ValueKey, QJsonValue::fromVariant(value));
}

void setSettings(PageExG&, QJsonObject& result, Arguments& args, bool& ok)
{
    ok = args.contains(KeyKey) && args.contains(ValueKey)
         && CommandValues::writeSetting(studioSettings(), args.value(KeyKey),
                                        args.value(ValueKey), result);
}

void setSettingsFromBody(PageExG&, QJsonObject& result, Arguments& args, QByteArray& body,
                         bool& ok)
{
    ok = args.contains(KeyKey)
         && CommandValues::writeSetting(studioSettings(), args.value(KeyKey),
                                        QString::fromUtf8(body), result);
}

void existingFiles(PageExG&, QJsonObject& result, Arguments& args, bool& ok)
{
    const ExchangeFolder folder = exchangeFolder();
    const QString create = actionKey(args, CreateFolderKey);
    const QString clean = actionKey(args, CleanFolderKey);
    const QString write = actionKey(args, WriteFileKey);
    const QString remove = actionKey(args, RemoveFileKey);
    QString reason;
    if (!create.isEmpty()) {
        ok = folder.createFolder(args.value(create), &reason);
        tell(result, ok, reason);
    } else if (!clean.isEmpty()) {
        ok = folder.cleanFolder(args.value(clean));
    } else if (!write.isEmpty() && args.contains(FileNameKey) && args.contains(FileBodyKey)) {
        ok = folder.writeFile(args.value(FileNameKey),
                              FileUtilities::base64_decode_as_bytes(args.value(FileBodyKey)),
                              &reason);
        tell(result, ok, reason);
    } else if (!remove.isEmpty()) {
        ok = folder.removeFile(args.value(remove));
    } else {
        const QString ext = QStringLiteral("ext");
        const QStringList suffixes = args.value(ext).toLower().split(QLatin1Char(';'));
        QStringList entries;
        ok = folder.list(args.value(QStringLiteral("folder")),
                         !args.contains(QStringLiteral("nonrecursive")),
                         args.contains(ext) ? &suffixes : nullptr, entries);
        if (ok)
            result.insert(QStringLiteral("files"), QJsonArray::fromStringList(entries));
    }
}

void existingFilesFromBody(PageExG&, QJsonObject& result, Arguments& args, QByteArray& body,
                           bool& ok)
{
    QString reason;
    ok = !actionKey(args, WriteFileKey).isEmpty() && args.contains(FileNameKey)
         && exchangeFolder().writeFile(args.value(FileNameKey), body, &reason);
    tell(result, ok, reason);
}

} // namespace answers

// What `help` tells a script author of each command: what it does and what it reads.
void describeCommands(const QList<HTWSCommand*>& commands)
{
    const QString node = QStringLiteral("The device's number in the list of connected devices "
                                        "(from 0, in order of connection); 0 when absent");
    const QString noExtras = QStringLiteral(
        "Optional, any value: only \"spectrum\", without the window and rate keys");
    struct Help
    {
        QString description;
        QList<ArgumentInfo> arguments;
    };
    const QMap<QString, Help> help{
        {QStringLiteral("startrecord"),
         {QStringLiteral("Starts a record of every connected device (and the camera, when it "
                         "records); answers \"preparationMs\", the time the start took"),
          {}}},
        {QStringLiteral("stoprecord"),
         {QStringLiteral("Stops the running record and finishes its files; a \"warning\" tells "
                         "what could not be written"),
          {}}},
        {QStringLiteral("addlogitem"),
         {QStringLiteral("Appends a line to the running record's event log"),
          {{TextKey, QStringLiteral("The line to append")}}}},
        {QStringLiteral("addedfannotation"),
         {QStringLiteral("Puts an annotation, stamped when the message arrived, into every "
                         "device's record file and the event log"),
          {{TextKey, QStringLiteral("The annotation's text")}}}},
        {QStringLiteral("controloptions"),
         {QStringLiteral("Lists the indices a controller can follow, with their colours, as "
                         "\"controls\""),
          {}}},
        {QStringLiteral("bcis"),
         {QStringLiteral("The latest indices of every connected device, as \"results\""), {}}},
        {QStringLiteral("bci"),
         {QStringLiteral("The latest indices of one device, as keys of the reply"),
          {{NodeKey, node}}}},
        {QStringLiteral("lastspectrum"),
         {QStringLiteral("The latest spectrum of one EEG device, one array per channel, as "
                         "\"spectrum\""),
          {{NodeKey, node}, {NoExtrasKey, noExtras}}}},
        {QStringLiteral("lastspectrums"),
         {QStringLiteral("The latest spectra of every connected device, as \"devices\""),
          {{NoExtrasKey, noExtras}}}},
        {QStringLiteral("grabfiltereddata"),
         {QStringLiteral("The filtered samples one device gave since the last grab (at most "
                         "1000 per channel), as \"data\""),
          {{NodeKey, node}}}},
        {QStringLiteral("graballfiltereddata"),
         {QStringLiteral("The filtered samples every device gave since the last grab, as "
                         "\"data\""),
          {}}},
        {QStringLiteral("currentdeviceinfo"),
         {QStringLiteral("Name, channels, sampling rate, battery and signal quality of one "
                         "device, as \"device\""),
          {{NodeKey, node}}}},
        {QStringLiteral("currentdevicesinfo"),
         {QStringLiteral("The description of every connected device, as \"devices\""), {}}},
        {QStringLiteral("listdevices"),
         {QStringLiteral("The description of every connected device, as \"devices\" (the "
                         "same as currentdevicesinfo)"),
          {}}},
        {QStringLiteral("getsettings"),
         {QStringLiteral("Reads one studio setting, as \"value\""),
          {{KeyKey, QStringLiteral("The setting's name, e.g. Antialiasing")}}}},
        {QStringLiteral("setsettings"),
         {QStringLiteral("Changes one studio setting; protected and hidden settings are "
                         "refused with a reason"),
          {{KeyKey, QStringLiteral("The setting's name")},
           {ValueKey, QStringLiteral("The new value as text; or send it as the request's body")}}}},
        {QStringLiteral("existingfiles"),
         {QStringLiteral("Lists, writes and removes files of the exchange folder (the server's "
                         "\"files\" folder); one action key decides what is done, else the "
                         "files are listed as \"files\""),
          {{CreateFolderKey, QStringLiteral("Creates this folder")},
           {CleanFolderKey, QStringLiteral("Removes this folder with its content")},
           {WriteFileKey, QStringLiteral("Writes the file \"filename\" with \"filebody\" "
                                         "(Base64) or with the request's body")},
           {FileNameKey, QStringLiteral("With writeFile: the file's name")},
           {FileBodyKey, QStringLiteral("With writeFile: the file's bytes in Base64")},
           {RemoveFileKey, QStringLiteral("Removes this file")},
           {QStringLiteral("folder"), QStringLiteral("Listing: the folder to list")},
           {QStringLiteral("nonrecursive"),
            QStringLiteral("Listing, any value: only the folder's own entries")},
           {QStringLiteral("ext"),
            QStringLiteral("Listing: suffixes to list, separated by \";\"")}}}},
    };
    for (HTWSCommand* command : commands) {
        const auto found = help.constFind(command->name());
        if (found != help.constEnd())
            command->describe(found->description, QList<ArgumentInfo>(found->arguments));
    }
}

// Hundredths, cut toward minus infinity (1.239 gives 1.23, -1.231 gives -1.24).
double floorToHundredths(double value)
{
    return std::floor(value * 100.0) / 100.0;
}

} // namespace

void PageExG::createServerCommands()
{
    auto add = [this](DravimoCommand* command, Handler handler) {
        connect(command, &DravimoCommand::action, command,
                [this, handler](QJsonObject& result, Arguments& args, bool& ok) {
                    handler(*this, result, args, ok);
                },
                Qt::DirectConnection);
        serverCommands.append(command);
    };
    auto addBody = [this](DravimoBodyCommand* command, Handler handler, BodyHandler bodyHandler) {
        connect(command, &DravimoBodyCommand::action, command,
                [this, handler](QJsonObject& result, Arguments& args, bool& ok) {
                    handler(*this, result, args, ok);
                },
                Qt::DirectConnection);
        connect(command, &DravimoBodyCommand::bodyAction, command,
                [this, bodyHandler](QJsonObject& result, Arguments& args, QByteArray& body,
                                    bool& ok) { bodyHandler(*this, result, args, body, ok); },
                Qt::DirectConnection);
        serverCommands.append(command);
    };
    add(new StartRecord(), answers::startRecord);
    auto* stop = new StopRecord();
    connect(stop, &DravimoCommand::action, stop,
            [this, stop](QJsonObject& result, Arguments&, bool& ok) {
                answers::stopRecord(*this, result, ok, *stop);
            },
            Qt::DirectConnection);
    serverCommands.append(stop);
    add(new AddLogItem(), answers::addLogItem);
    auto* annotation = new AddEDFAnnotation();
    connect(annotation, &DravimoCommand::action, annotation,
            [this, annotation](QJsonObject& result, Arguments& args, bool& ok) {
                answers::addEdfAnnotation(*this, result, args, ok, annotation->arrivalMs());
            },
            Qt::DirectConnection);
    serverCommands.append(annotation);
    add(new ControlOptions(), answers::controlOptions);
    add(new BCIs(), answers::bcis);
    add(new BCI(), answers::bci);
    add(new LastSpectrum(), answers::lastSpectrum);
    add(new LastSpectrums(), answers::lastSpectrums);
    add(new GrabFilteredData(), answers::grabFilteredData);
    add(new GrabAllFilteredData(), answers::grabAllFilteredData);
    add(new CurrentDeviceInfo(), answers::currentDeviceInfo);
    add(new CurrentDevicesInfo(), answers::devicesInfo);
    add(new ListDevices(), answers::devicesInfo);
    add(new GetSettings(), answers::getSettings);
    addBody(new SetSettings(), answers::setSettings, answers::setSettingsFromBody);
    addBody(new ExistingFiles(), answers::existingFiles, answers::existingFilesFromBody);
    describeCommands(serverCommands);
    commandList.append(serverCommands);
}

QJsonObject PageExG::fillDeviceInfo(DeviceProcessor* proc)
{
    AbstractDevice* device = proc ? proc->device() : nullptr;
    if (!device)
        return QJsonObject();
    const QString name = device->name();
    const QJsonArray channels = QJsonArray::fromStringList(device->channelNames());
    const int count = device->channelCount();
    const double rate = device->samplingRate();
    QJsonObject info{
        {QStringLiteral("name"), name},
        {QStringLiteral("serialNumber"), name},
        {QStringLiteral("model"), QString()},
        {QStringLiteral("preferredChannelCount"), count},
        {QStringLiteral("maxChannels"), count},
        {QStringLiteral("battery"), device->batteryLevel()},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("currentChannelsNames"), channels},
        {QStringLiteral("frequency"), rate},
        {QStringLiteral("currentFrequency"), rate},
        {QStringLiteral("currentChannels"), count},
    };
    if (!proc->userName().isEmpty())
        info.insert(QStringLiteral("userName"), proc->userName());
    if (DeviceSettings* settings = proc->settings()) {
        if (!settings->getTitle().isEmpty())
            info.insert(QStringLiteral("title"), settings->getTitle());
    }
    QJsonArray quality;
    for (int value : proc->signalQuality())
        quality.append(value);
    info.insert(QStringLiteral("quality"), quality);
    return info;
}

void PageExG::fillBCI(QJsonObject& result, DeviceProcessor* proc)
{
    if (!proc)
        return;
    if (proc->isEEG()) {
        const RhythmNormSample meditation = proc->meditation();
        const RhythmNormSample concentration = proc->concentration();
        result.insert(QStringLiteral("meditation"),
                      meditation.current ? double(meditation.level) : 0.0);
        result.insert(QStringLiteral("concentration"),
                      concentration.current ? double(concentration.level) : 0.0);
    }
    const QMap<QString, double> results = proc->customResults();
    for (CustomBCIAlgorithm* index : proc->customAlgorithms()) {
        const QString name = index->name();
        if (index->visibleToControl() && results.contains(name))
            result.insert(name, floorToHundredths(results.value(name)));
    }
}

void PageExG::fillSpectrum(QJsonObject& result, DeviceProcessor* proc,
                           const QMap<QString, QString>& args)
{
    if (!proc || !proc->isEEG())
        return;
    result.insert(QStringLiteral("spectrum"), floatListsToJson(proc->lastSpectrums()));
    if (args.contains(NoExtrasKey))
        return;
    result.insert(QStringLiteral("frequencyStepHz"), proc->frequencyStep());
    result.insert(QStringLiteral("windowSeconds"), proc->windowSeconds());
    result.insert(QStringLiteral("windowStepSeconds"), proc->windowStepSeconds());
    result.insert(QStringLiteral("hanningPercent"), proc->hanningPercent());
    result.insert(QStringLiteral("deviceFrequencyHz"), proc->samplingRate());
    if (AbstractDevice* device = proc->device())
        result.insert(QStringLiteral("sn"), device->name());
}
