// The server commands of the ExG live page: other programs list the connected devices,
// read their filtered samples, spectra and indices, record, annotate, read and write
// studio settings and exchange files through the command server.

#include "live/exg/PageExG.h"

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "core/files/FileUtilities.h"
#include "core/server/ConnectionBudget.h"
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

// The keys are shared between the handlers and the help that createServerCommands registers, so
// what a script author reads about an argument is the key the handler looks up. Some serve in both
// directions: `node` picks a device in a request and numbers it in an answer.
const QString NodeKey = QStringLiteral("node");
const QString TextKey = QStringLiteral("text");
const QString WarningKey = QStringLiteral("warning");
const QString KeyKey = QStringLiteral("key");
const QString ValueKey = QStringLiteral("value");
const QString DataKey = QStringLiteral("data");
const QString DevicesKey = QStringLiteral("devices");
const QString NoExtrasKey = QStringLiteral("noextras");
// Two refusals that a client can tell apart: this one for a mark or line with no record to take
// it, including a mark made after the stop, and the next for a mark that finds the files already
// closing.
const QString StartRecordFirst = QStringLiteral("Start record first");
const QString RecordStopping = QStringLiteral("The record is stopping");
const QString ProvideText = QStringLiteral("Provide `text` argument");
const QString LogNotWritten = QStringLiteral("The event log could not be written");

// The device a command names by "node": its place in the page's processor list. A
// missing number, or one that is no number, is 0.
DeviceProcessor* nodeProcessor(const PageExG& page, const Arguments& args)
{
    // The flag is needed because "0" and a text that is no number both convert to 0; the explicit
    // reset keeps the rule visible. "abc" or a missing argument thus picks the first device.
    bool ok = false;
    int node = args.value(NodeKey).toInt(&ok, 10);
    if (!ok)
        node = 0;
    const QList<DeviceProcessor*> processors = page.processorList();
    // A number that parses can still be out of range: with two devices "1" gives the second, while
    // "2" and "-1" give null, as does 0 when no device is connected. The handlers turn null into a
    // failed answer.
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
    // The folder is looked up afresh on each call, so a handler works with the server and the
    // limit of that moment. With a server its own web folder and quota apply; without one only the
    // model's path is given.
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
    // A reason left over from a success is ignored, so callers may pass a text they filled in
    // beforehand. A refusal without a reason adds no error key and shows only in the failed state.
    if (!ok && !reason.isEmpty())
        result.insert(HTWSCommand::ErrorKey, reason);
}

// These are names for keys the command class defines, so the handlers, the help and ExistingFiles
// agree on one spelling.
const QString& FileNameKey = ExistingFiles::FileNameKey;
const QString& FileBodyKey = ExistingFiles::FileBodyKey;
const QString FolderKey = QStringLiteral("folder");
const QString NonRecursiveKey = QStringLiteral("nonrecursive");
const QString ExtKey = QStringLiteral("ext");

// The handlers, one per command; CurrentDevicesInfo and ListDevices share one.
namespace answers {

// arrivalUs: when the command's message arrived; the record starts then, not when its turn
// in the queue came.
void startRecord(PageExG& page, QJsonObject& result, bool& ok, qint64 arrivalUs)
{
    // Times only the page's own work on the start, not the wait in the queue. The figure is put
    // into the answer of a failed start too.
    QElapsedTimer preparation;
    preparation.start();
    ok = page.startRecord(arrivalUs);
    result.insert(QStringLiteral("preparationMs"), preparation.elapsed());
    // The page keeps the reason of its last failed start, so it is read right after the call,
    // before another start can replace it.
    if (!ok && !page.lastRecordError().isEmpty())
        result.insert(HTWSCommand::ErrorKey, page.lastRecordError());
}

// What the answer to a stop adds: the record stopped all the same, and what its files did
// not take is said beside.
QJsonObject stopValues(const PageExG& page)
{
    // An empty object means there is nothing to add. The immediate answer and the held one both
    // take their values from here, so a warning looks the same in either.
    if (page.lastRecordWarning().isEmpty())
        return {};
    return {{WarningKey, page.lastRecordWarning()}};
}

// The record ends when the command's message arrived, not when its turn in the queue came.
void stopRecord(PageExG& page, QJsonObject& result, bool& ok, HTWSCommand& command)
{
    // A true result means the stop was accepted, not that the record is over: the page can still
    // count as recording while files close and the camera completes its video.
    ok = page.stopRecord(command.arrivalUs());
    // The camera completes its video after this returns; the answer waits for the record
    // to end whole, from the event loop.
    if (ok && page.isRecording()) {
        // When no reply can be held, control falls through to the immediate answer below, which
        // then carries only the warning known at this moment.
        if (const HeldReply held = command.holdReply(); held.isValid()) {
            // stopValues runs inside the callback on purpose: files that are still closing can add
            // to the warning, so reading it now could miss some. The reply is captured by value to
            // outlive this call, while the page is captured by reference and has to exist when the
            // callback runs.
            page.whenRecordEnds([held, &page] { held.complete(stopValues(page), true); });
            return;
        }
    }
    if (ok) {
        // Reached when the record ended within the call, or when the answer could not be held. The
        // values are merged key by key, so whatever the result already holds stays.
        const QJsonObject values = stopValues(page);
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            result.insert(it.key(), it.value());
    }
}

void addLogItem(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    // The experiment is checked as well as the recording state because the line is written through
    // it. Unlike addEdfAnnotation, this handler does not ask takesMarks, so it still tries to
    // write a line while the record is stopping.
    ExperimentInfo* experiment = page.experimentInfo();
    if (!page.isRecording() || !experiment) {
        result.insert(HTWSCommand::ErrorKey, StartRecordFirst);
        ok = false;
        return;
    }
    // Only the presence of the key is tested, so an empty text passes and is handed to the log.
    if (!args.contains(TextKey)) {
        result.insert(HTWSCommand::ErrorKey, ProvideText);
        ok = false;
        return;
    }
    // One line per item: line breaks and tabs of the text become blanks.
    ok = experiment->appendLog(AbstractGridPage::PlainText(args.value(TextKey)), QString(), -1);
    // The record is running and the text was given by now, so a failure here concerns the write
    // itself and gets its own message.
    if (!ok)
        result.insert(HTWSCommand::ErrorKey, LogNotWritten);
}

// The files place the mark at the samples their devices had sent when the command's
// message arrived, not when its turn in the queue came, and write it with those samples:
// the answer waits for that (a second at most), so a true answer means the mark is in every
// file of the record. A message typed into the server gets the answer at once.
void addEdfAnnotation(PageExG& page, QJsonObject& result, Arguments& args, bool& ok,
                      HTWSCommand& command)
{
    // A mark made after the stop is answered as one with no record running; one made
    // before it that comes while the record is being stopped finds its files closing.
    if (!page.isRecording() || page.madeAfterRecordEnd(command.arrivalUs())) {
        result.insert(HTWSCommand::ErrorKey, StartRecordFirst);
        ok = false;
        return;
    }
    // This test has to come second: takesMarks is false outside a record too, so asked first it
    // would report a stopping record where none is running.
    if (!page.takesMarks()) {
        result.insert(HTWSCommand::ErrorKey, RecordStopping);
        ok = false;
        return;
    }
    // A missing text fails without an error key in the result. The key's presence is what counts,
    // not its content.
    ok = args.contains(TextKey);
    if (!ok)
        return;
    // The reply is held only after the checks above, so their refusals travel in the ordinary
    // result and leave no held reply that would still have to be completed.
    const HeldReply held = command.holdReply();
    // Stays unset when no reply is held; the result of addAnnotation is then the whole answer and
    // nothing reports later whether the files took the mark.
    MarkJoin::Done answer;
    if (held.isValid())
        answer = [held](bool written, const QString& why) {
            // Made after a stop that came later, it was taken back then.
            const QString error =
                why == AbstractGridPage::NoRecordReason() ? StartRecordFirst : why;
            // Success answers with an empty object, failure with one error key. The lambda owns a
            // copy of the reply because it can run after this handler has returned.
            held.complete(written ? QJsonObject() : QJsonObject{{HTWSCommand::ErrorKey, error}},
                          written);
        };
    QString why;
    // With a held reply, true here means only that the mark was accepted; the final word comes
    // through `answer`. False means refused at once, with the reason in `why`.
    ok = page.addAnnotation(args.value(TextKey), true, command.arrivalUs(), -1, &why, answer);
    if (!ok) {
        // The reason goes into the result for a caller answered directly. A held reply needs its
        // own completion below, or its client would keep waiting.
        result.insert(HTWSCommand::ErrorKey, why);
        // Refused before any file was given it: answered now.
        if (held.isValid())
            held.complete({{HTWSCommand::ErrorKey, why}}, false);
    }
}

void controlOptions(PageExG&, QJsonObject& result, Arguments&, bool& ok)
{
    // Built once, on the first call, and shared by later ones, which works because the list does
    // not depend on the page. The names "meditation" and "concentration" are also keys that
    // fillBCI writes, so a change here has to be made there too.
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
    // Each item carries its place in the processor list, the number nodeProcessor resolves, so a
    // client can pass it on to `bci`. A device with no index to offer still gets an item, holding
    // just its number.
    QJsonArray results;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (int node = 0; node < processors.size(); ++node) {
        QJsonObject item{{NodeKey, node}};
        page.fillBCI(item, processors[node]);
        results.append(item);
    }
    result.insert(QStringLiteral("results"), results);
    // With no device connected the answer still contains an empty array but counts as failed.
    ok = !processors.isEmpty();
}

void bci(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    DeviceProcessor* processor = nodeProcessor(page, args);
    // Success says only that the device exists. One that is no EEG device and has no index to
    // offer answers with success and no added keys.
    ok = processor != nullptr;
    if (ok)
        page.fillBCI(result, processor);
}

void lastSpectrum(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    DeviceProcessor* processor = nodeProcessor(page, args);
    // As in bci, success depends on the device alone: a device that is not EEG gives a successful
    // answer without a "spectrum" key.
    ok = processor != nullptr;
    if (ok)
        page.fillSpectrum(result, processor, args);
}

void lastSpectrums(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    QJsonArray devices;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (int node = 0; node < processors.size(); ++node) {
        // The number is set before the spectrum is filled in, so a device that is not EEG keeps an
        // entry with only its number. The arguments are passed on, so one `noextras` shortens all
        // the entries.
        QJsonObject item{{NodeKey, node}};
        page.fillSpectrum(item, processors[node], args);
        devices.append(item);
    }
    result.insert(DevicesKey, devices);
    ok = !processors.isEmpty();
}

void grabFilteredData(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    // Both grab commands draw on the processor's grabFilteredData, so a grab by either one counts
    // as the last grab for the other. Clients polling the same device therefore share its samples
    // instead of each getting a full set.
    DeviceProcessor* processor = nodeProcessor(page, args);
    ok = processor != nullptr;
    if (ok)
        result.insert(DataKey, PageExG::floatListsToJson(processor->grabFilteredData()));
}

void grabAllFilteredData(PageExG& page, QJsonObject& result, Arguments&, bool& ok)
{
    // The entries carry no number: the position in the outer array is the device's number. An idle
    // device must therefore keep its place, and no entry may be left out.
    QJsonArray data;
    const QList<DeviceProcessor*> processors = page.processorList();
    for (DeviceProcessor* processor : processors)
        data.append(PageExG::floatListsToJson(processor->grabFilteredData()));
    result.insert(DataKey, data);
    // Having no device is a success with an empty array here, unlike in bcis, lastSpectrums and
    // devicesInfo, which report failure.
    ok = true;
}

void currentDeviceInfo(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    // If the processor has no device behind it, fillDeviceInfo returns an empty object, and the
    // answer is still a success with an empty "device".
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
        // fillDeviceInfo returns a new object, so the number can be added only afterwards. A
        // processor without a device is listed with its number alone, which keeps the numbering in
        // step with nodeProcessor.
        QJsonObject item = page.fillDeviceInfo(processors[node]);
        item.insert(NodeKey, node);
        devices.append(item);
    }
    result.insert(DevicesKey, devices);
    ok = !processors.isEmpty();
}

void getSettings(PageExG&, QJsonObject& result, Arguments& args, bool& ok)
{
    // A missing key becomes an invalid value, the same state that stands for a setting that cannot
    // be read, so one test below covers both.
    const QVariant value = args.contains(KeyKey)
                               ? CommandValues::readSetting(studioSettings(), args.value(KeyKey))
                               : QVariant();
    ok = value.isValid();
    if (ok)
        result.insert(ValueKey, QJsonValue::fromVariant(value));
}

// Writes a studio setting; a change of the devices that waits for the running record to
// end is said beside the answer.
bool writeSetting(PageExG& page, QJsonObject& result, const QString& key, const QString& value)
{
    // The waiting change has to be read before the write, as the write may alter it. Comparing the
    // two texts keeps an unrelated setting from repeating a warning: if a change was already
    // waiting and the text stays the same, nothing is added.
    const QString waitingBefore = page.waitingDeviceChange();
    const bool ok = CommandValues::writeSetting(studioSettings(), key, value, result);
    const QString waiting = page.waitingDeviceChange();
    if (ok && !waiting.isEmpty() && waiting != waitingBefore)
        result.insert(WarningKey, waiting);
    return ok;
}

void setSettings(PageExG& page, QJsonObject& result, Arguments& args, bool& ok)
{
    // Presence is tested, not content, so an empty `value` is passed on as a new value and it is
    // left to writeSetting to take or refuse it.
    if (!args.contains(KeyKey) || !args.contains(ValueKey)) {
        result.insert(HTWSCommand::ErrorKey, QStringLiteral("Provide `key` and `value` arguments"));
        ok = false;
        return;
    }
    ok = writeSetting(page, result, args.value(KeyKey), args.value(ValueKey));
}

void setSettingsFromBody(PageExG& page, QJsonObject& result, Arguments& args, QByteArray& body,
                         bool& ok)
{
    // Here the body is the value, read as UTF-8 and passed on whole, without trimming; a `value`
    // argument sent along with it is not looked at.
    if (!args.contains(KeyKey)) {
        result.insert(HTWSCommand::ErrorKey, QStringLiteral("Provide `key` argument"));
        ok = false;
        return;
    }
    ok = writeSetting(page, result, args.value(KeyKey), QString::fromUtf8(body));
}

const QString FilesKey = QStringLiteral("files");
const QString ListingRefused =
    QStringLiteral("The folder to list leads outside the exchange folder");

// What a listing answers beside its files: a listing stops at a bound, and a client that
// meets it lists a folder inside.
QJsonObject listingValues(const ExchangeFolder::Listing& listing)
{
    // The key appears only when the listing was cut, so a client should read its absence as a
    // complete listing.
    QJsonObject values;
    if (listing.truncated)
        values.insert(QStringLiteral("truncated"), true);
    return values;
}

void listFiles(QJsonObject& result, Arguments& args, bool& ok, HTWSCommand& command)
{
    const ExchangeFolder folder = exchangeFolder();
    // The presence of the argument decides, whatever its value: `nonrecursive=false` also limits
    // the listing to the folder's own entries.
    const bool recursive = !args.contains(NonRecursiveKey);
    // An optional keeps "no filter asked for" apart from a filter that was given. "EDF;Csv"
    // becomes the two suffixes "edf" and "csv".
    std::optional<QStringList> suffixes;
    if (args.contains(ExtKey))
        suffixes = args.value(ExtKey).toLower().split(QLatin1Char(';'));
    // A client waits: the folder is walked on a worker thread, and the answer is made and
    // goes from there, the files in the reply's own form, so that the GUI thread only
    // copies them in; its room in the server's budget was taken before.
    if (const HeldReply held = command.holdReply(); held.isValid()) {
        // Read now and captured by value, because the completion runs later on a worker thread,
        // where the command may no longer be asked.
        const bool indented = command.indentedReply();
        // The result says only whether the listing was accepted. Everything the worker needs is
        // passed or captured by value: the folder name, the suffixes, the caller's key, the reply
        // and its layout.
        ok = folder.listLater(
            args.value(FolderKey), recursive, suffixes,
            ConnectionBudget::peerKey(command.peerAddress()),
            [held, indented](const ExchangeFolder::Listing& listing) {
                // The files travel as ready-made JSON beside the small values object, so the
                // costly conversion of a long listing happens here on the worker and not when the
                // reply is put together.
                held.complete(listingValues(listing), true,
                              HTWSCommand::prepareJson(
                                  FilesKey, QJsonArray::fromStringList(listing.entries),
                                  indented));
            });
        // Refused: answered at once, and the reply held goes unused.
        if (!ok) {
            // The held reply has to be withdrawn first; after that the error in the ordinary
            // result is what the client receives.
            command.takeHeldReply();
            tell(result, ok, ListingRefused);
        }
        return;
    }
    // Without a reply to hold, the folder is walked on the calling thread, and the files go into
    // the result as a plain array. Both ways give the same keys.
    ExchangeFolder::Listing listing;
    // A null pointer means no filter. Otherwise the pointer leads into the local optional, which
    // lives until the call has returned.
    ok = folder.list(args.value(FolderKey), recursive, suffixes ? &*suffixes : nullptr,
                     listing.entries, &listing.truncated);
    if (!ok) {
        tell(result, ok, ListingRefused);
        return;
    }
    result.insert(FilesKey, QJsonArray::fromStringList(listing.entries));
    const QJsonObject values = listingValues(listing);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        result.insert(it.key(), it.value());
}

// emptyBody: the HTTP request sent a body, an empty one; a write takes it as the file's
// bytes, as it takes an empty "filebody".
void existingFiles(QJsonObject& result, Arguments& args, bool& ok, HTWSCommand& command)
{
    // Listing is settled first, and a carried body takes part in that decision, so that a write
    // with an empty body is not mistaken for a request to list.
    if (ExistingFiles::lists(args, command.carriedBody())) {
        listFiles(result, args, ok, command);
        return;
    }
    const ExchangeFolder folder = exchangeFolder();
    // actionKey gives the key to look up, not its value, and is empty when the action was not
    // asked for; the branches below therefore read the argument through the returned key.
    const QString create = ExistingFiles::actionKey(args, ExistingFiles::CreateFolderKey);
    const QString clean = ExistingFiles::actionKey(args, ExistingFiles::CleanFolderKey);
    const QString write = ExistingFiles::actionKey(args, ExistingFiles::WriteFileKey);
    const QString remove = ExistingFiles::actionKey(args, ExistingFiles::RemoveFileKey);
    QString reason;
    // One request does one thing, and the order of the branches is the priority: a request with
    // both a create and a remove key creates the folder and removes nothing.
    if (!create.isEmpty()) {
        ok = folder.createFolder(args.value(create), &reason);
        tell(result, ok, reason);
    } else if (!clean.isEmpty()) {
        ok = folder.cleanFolder(args.value(clean), &reason);
        tell(result, ok, reason);
    } else if (!write.isEmpty() && args.contains(FileNameKey)
               && (args.contains(FileBodyKey) || command.carriedBody())) {
        // With a `filebody` its decoded bytes are written. When only an empty body was carried,
        // the missing argument decodes to no bytes, which creates an empty file as intended.
        ok = folder.writeFile(args.value(FileNameKey),
                              FileUtilities::base64_decode_as_bytes(args.value(FileBodyKey)),
                              &reason);
        tell(result, ok, reason);
    } else {
        ok = folder.removeFile(args.value(remove), &reason);
        tell(result, ok, reason);
    }
}

void existingFilesFromBody(PageExG&, QJsonObject& result, Arguments& args, QByteArray& body,
                           bool& ok)
{
    // The text is set in advance for the case that one of the first two conditions fails and
    // writeFile is never called. Once it is called, it receives the same variable for its own
    // reason, and on success tell ignores the text.
    QString reason = QStringLiteral("A body is taken only by writeFile with a filename");
    ok = !ExistingFiles::actionKey(args, ExistingFiles::WriteFileKey).isEmpty()
         && args.contains(FileNameKey)
         && exchangeFolder().writeFile(args.value(FileNameKey), body, &reason);
    tell(result, ok, reason);
}

} // namespace answers

// Hundredths, cut toward minus infinity (1.239 gives 1.23, -1.231 gives -1.24).
double floorToHundredths(double value)
{
    // Used for the user-defined indices only. Samples and spectra go through floatListsToJson,
    // which cuts toward zero instead: -2.789 becomes -2.78 there but -2.79 here.
    return std::floor(value * 100.0) / 100.0;
}

} // namespace

// A command passes three steps: its signal is connected to a handler, adopt gives it its help and
// notes it in serverCommands, and the end of the method adds the whole batch to commandList. The
// method is meant to run once per page, since a second run would append the first batch again.
void PageExG::createServerCommands()
{
    // Each command with its handler and what `help` tells a script author of it: what it
    // does, and the arguments it reads under the keys its handler reads them by.
    const auto adopt = [this](HTWSCommand* command, QString description,
                              QList<ArgumentInfo> arguments) {
        command->describe(std::move(description), std::move(arguments));
        // Every command made here has to come through this list: it is what reaches commandList at
        // the end and what the page uses to keep track of the commands it owns.
        serverCommands.append(command);
    };
    const auto add = [this, adopt](DravimoCommand* command, Handler handler,
                                   QString description, QList<ArgumentInfo> arguments = {}) {
        // The connection is direct because the handler answers through references to the caller's
        // result and state, which must be filled in when the signal returns. The command is the
        // context object, so the connection ends with it; the lambda also uses the page, which has
        // to outlive the command.
        connect(command, &DravimoCommand::action, command,
                [this, handler](QJsonObject& result, Arguments& args, bool& ok) {
                    handler(*this, result, args, ok);
                },
                Qt::DirectConnection);
        adopt(command, std::move(description), std::move(arguments));
    };
    const QString node = QStringLiteral("The device's number in the list of connected devices "
                                        "(from 0, in order of connection); 0 when absent");
    const QString noExtras = QStringLiteral(
        "Optional, any value: only \"spectrum\", without the window and rate keys");

    // Connected by hand because the Handler signature does not carry the command, and this handler
    // needs its arrival time. Capturing the command in its own connection is sound, as the
    // connection cannot outlast it.
    auto* start = new StartRecord();
    connect(start, &DravimoCommand::action, start,
            [this, start](QJsonObject& result, Arguments&, bool& ok) {
                answers::startRecord(*this, result, ok, start->arrivalUs());
            },
            Qt::DirectConnection);
    adopt(start,
          QStringLiteral("Starts a record of every connected device (and the camera, when it "
                         "records) from the moment the message arrived; answers "
                         "\"preparationMs\", the time the start took"),
          {});
    // The handler gets the command itself, not just its arrival time, since it may hold the reply
    // until the record has ended.
    auto* stop = new StopRecord();
    connect(stop, &DravimoCommand::action, stop,
            [this, stop](QJsonObject& result, Arguments&, bool& ok) {
                answers::stopRecord(*this, result, ok, *stop);
            },
            Qt::DirectConnection);
    adopt(stop,
          QStringLiteral("Stops the running record at the moment the message arrived and "
                         "finishes its files; a \"warning\" tells what could not be written"),
          {});
    add(new AddLogItem(), answers::addLogItem,
        QStringLiteral("Appends a line to the running record's event log"),
        {{TextKey, QStringLiteral("The line to append")}});
    // Like the stop, this one needs both the arrival time and the means to hold the reply, so it
    // bypasses `add`.
    auto* annotation = new AddEDFAnnotation();
    connect(annotation, &DravimoCommand::action, annotation,
            [this, annotation](QJsonObject& result, Arguments& args, bool& ok) {
                answers::addEdfAnnotation(*this, result, args, ok, *annotation);
            },
            Qt::DirectConnection);
    adopt(annotation,
          QStringLiteral("Puts an annotation, stamped when the message arrived, into every "
                         "device's record file and the event log; answers once every file "
                         "holds it"),
          {{TextKey, QStringLiteral("The annotation's text")}});
    add(new ControlOptions(), answers::controlOptions,
        QStringLiteral("Lists the indices a controller can follow, with their colours, as "
                       "\"controls\""));
    add(new BCIs(), answers::bcis,
        QStringLiteral("The latest indices of every connected device, as \"results\""));
    add(new BCI(), answers::bci,
        QStringLiteral("The latest indices of one device, as keys of the reply"),
        {{NodeKey, node}});
    add(new LastSpectrum(), answers::lastSpectrum,
        QStringLiteral("The latest spectrum of one EEG device, one array per channel, as "
                       "\"spectrum\""),
        {{NodeKey, node}, {NoExtrasKey, noExtras}});
    add(new LastSpectrums(), answers::lastSpectrums,
        QStringLiteral("The latest spectra of every connected device, as \"devices\""),
        {{NoExtrasKey, noExtras}});
    add(new GrabFilteredData(), answers::grabFilteredData,
        QStringLiteral("The filtered samples one device gave since the last grab (at most "
                       "1000 per channel), as \"data\""),
        {{NodeKey, node}});
    add(new GrabAllFilteredData(), answers::grabAllFilteredData,
        QStringLiteral("The filtered samples every device gave since the last grab, as "
                       "\"data\""));
    add(new CurrentDeviceInfo(), answers::currentDeviceInfo,
        QStringLiteral("Name, channels, sampling rate, battery and signal quality of one "
                       "device, as \"device\""),
        {{NodeKey, node}});
    add(new CurrentDevicesInfo(), answers::devicesInfo,
        QStringLiteral("The description of every connected device, as \"devices\""));
    add(new ListDevices(), answers::devicesInfo,
        QStringLiteral("The description of every connected device, as \"devices\" (the "
                       "same as currentdevicesinfo)"));
    add(new GetSettings(), answers::getSettings,
        QStringLiteral("Reads one studio setting, as \"value\""),
        {{KeyKey, QStringLiteral("The setting's name, e.g. Antialiasing")}});

    // Two signals lead to two handlers: `action` finds the new value among the arguments,
    // `bodyAction` brings it as the request's body. Both end in writeSetting, so the rules for a
    // write belong there.
    auto* settings = new SetSettings();
    connect(settings, &DravimoBodyCommand::action, settings,
            [this](QJsonObject& result, Arguments& args, bool& ok) {
                answers::setSettings(*this, result, args, ok);
            },
            Qt::DirectConnection);
    connect(settings, &DravimoBodyCommand::bodyAction, settings,
            [this](QJsonObject& result, Arguments& args, QByteArray& body, bool& ok) {
                answers::setSettingsFromBody(*this, result, args, body, ok);
            },
            Qt::DirectConnection);
    adopt(settings,
          QStringLiteral("Changes one studio setting; protected and hidden settings are "
                         "refused with a reason, as are values the setting does not take"),
          {{KeyKey, QStringLiteral("The setting's name")},
           {ValueKey, QStringLiteral("The new value as text (yes/no settings take true, false, "
                                     "1 or 0); or send it as the request's body")}});

    // The first lambda captures the command and not the page: listing and writing work on the
    // exchange folder alone, but the handler has to know whether a body was carried and may hold
    // the reply.
    auto* files = new ExistingFiles();
    connect(files, &DravimoBodyCommand::action, files,
            [files](QJsonObject& result, Arguments& args, bool& ok) {
                answers::existingFiles(result, args, ok, *files);
            },
            Qt::DirectConnection);
    connect(files, &DravimoBodyCommand::bodyAction, files,
            [this](QJsonObject& result, Arguments& args, QByteArray& body, bool& ok) {
                answers::existingFilesFromBody(*this, result, args, body, ok);
            },
            Qt::DirectConnection);
    adopt(files,
          QStringLiteral("Lists, writes and removes files of the exchange folder (the server's "
                         "\"files\" folder); one action key decides what is done, else the "
                         "files are listed as \"files\" (a long listing is cut short and "
                         "says \"truncated\")"),
          {{ExistingFiles::CreateFolderKey, QStringLiteral("Creates this folder")},
           {ExistingFiles::CleanFolderKey, QStringLiteral("Removes this folder with its content")},
           {ExistingFiles::WriteFileKey, QStringLiteral("Writes the file \"filename\" with "
                                                        "\"filebody\" (Base64) or with the "
                                                        "request's body")},
           {FileNameKey, QStringLiteral("With writeFile: the file's name")},
           {FileBodyKey, QStringLiteral("With writeFile: the file's bytes in Base64")},
           {ExistingFiles::RemoveFileKey, QStringLiteral("Removes this file")},
           {FolderKey, QStringLiteral("Listing: the folder to list")},
           {NonRecursiveKey, QStringLiteral("Listing, any value: only the folder's own entries")},
           {ExtKey, QStringLiteral("Listing: suffixes to list, separated by \";\"")}});
    // What the folder holds is measured off the GUI thread before the first write.
    exchangeFolder().measure();
    // Added last, when the commands are connected and described, so none is listed half set up.
    commandList.append(serverCommands);
}

QJsonObject PageExG::fillDeviceInfo(DeviceProcessor* proc)
{
    // A null processor and a processor without a device are treated alike: both give an empty
    // object, so callers need no check of their own.
    AbstractDevice* device = proc ? proc->device() : nullptr;
    if (!device)
        return QJsonObject();
    // The device name doubles as the serial number below. In the same way the channel count, the
    // names and the rate each appear under more than one key; a change to one of them has to keep
    // its twins equal.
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
    // The user name and the title are left out when empty, so a client has to test for the keys.
    // "quality", by contrast, is present even when its array is empty.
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
    // Returning without touching the result lets a caller fill an object that already holds other
    // keys, as bcis does with the device number.
    if (!proc)
        return;
    if (proc->isEEG()) {
        // Each level is taken as one sample with its `current` flag. A sample that is not current
        // is reported as 0.0, so the key stays present and a controller does not keep following an
        // old level.
        const RhythmNormSample meditation = proc->meditation();
        const RhythmNormSample concentration = proc->concentration();
        result.insert(QStringLiteral("meditation"),
                      meditation.current ? double(meditation.level) : 0.0);
        result.insert(QStringLiteral("concentration"),
                      concentration.current ? double(concentration.level) : 0.0);
    }
    // The results are fetched once, before the loop, so the indices of one answer come from the
    // same map.
    const QMap<QString, double> results = proc->customResults();
    for (CustomBCIAlgorithm* index : proc->customAlgorithms()) {
        const QString name = index->name();
        // An index is offered only if it is marked as visible and has a result; one not yet
        // calculated is left out instead of being shown as zero. As these are inserted after the
        // levels, an index named "meditation" would replace the built-in one.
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
    // Presence alone counts, as with `nonrecursive`. The return also skips the device name at the
    // end, so the short form adds "spectrum" and nothing else.
    if (args.contains(NoExtrasKey))
        return;
    result.insert(QStringLiteral("frequencyStepHz"), proc->frequencyStep());
    result.insert(QStringLiteral("windowSeconds"), proc->windowSeconds());
    result.insert(QStringLiteral("windowStepSeconds"), proc->windowStepSeconds());
    result.insert(QStringLiteral("hanningPercent"), proc->hanningPercent());
    result.insert(QStringLiteral("deviceFrequencyHz"), proc->samplingRate());
    // The name is added only if a device is there; the analysis parameters come from the processor
    // and do not depend on it.
    if (AbstractDevice* device = proc->device())
        result.insert(QStringLiteral("sn"), device->name());
}
