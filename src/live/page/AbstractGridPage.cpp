/*
 * Turns the devices that receivers report into processing chains and keeps the scales, view modes,
 * saved device names and marks of a live page in step with them. Receiver signals arrive queued
 * and end in handlers that change processors and origins together, so a chain can be found again
 * by receiver id and device name even after its device is gone. A mark goes to the files of the
 * recording chains and waits in heldLog for their answer, which keeps the event log in order.
 * init() sets the sequence: scale widgets, saved names, receivers, the derived page's afterLoad(),
 * then the view mode.
 */
#include "live/page/AbstractGridPage.h"

#include "core/console/GlobalConsole.h"
#include "core/platform/ArrivalClock.h"
#include "core/text/TextHelper.h"
#include "devices/AbstractDevice.h"
#include "devices/AbstractReceiver.h"
#include "devices/processing/DeviceProcessor.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/plot/SignalGraphic.h"
#include "display/scene/VisualSetup.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "live/connection/DeviceConnectionDialog.h"
#include "live/connection/ReceiverManager.h"
#include "live/deviceview/DeviceView.h"
#include "live/page/AbstractGridSettings.h"
#include "widgets/factories/UIHelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QStackedLayout>

#include <memory>

namespace {

// The stored format of the receivers setting. The parser and the writer below share these
// separators, so changing one makes text saved earlier split differently.
const QChar LineSeparator = QLatin1Char('\n');
const QChar KindSeparator = QLatin1Char('|');
const QChar NameSeparator = QLatin1Char(';');

// The map is built on the first call, so a kind can be registered from anywhere without depending
// on the order in which static objects are initialised.
QMap<QString, AbstractGridPage::ReceiverSource>& receiverSources()
{
    static QMap<QString, AbstractGridPage::ReceiverSource> sources;
    return sources;
}

// Ruler units of the motion channels, translated once.
struct MotionUnits
{
    QString acceleration;
    QString rotation;
};

// The first call fixes the texts for the whole run, so a translator has to be installed before
// then. applyYscaleAcc() uses them as map keys, one per unit.
const MotionUnits& motionUnits()
{
    static const MotionUnits units{QCoreApplication::translate("Generic", "m-g"),
                                   QCoreApplication::translate("Generic", "dps")};
    return units;
}

// A widget made without parent that nobody placed is the page's to delete.
void deleteIfUnplaced(QWidget* widget)
{
    if (widget && !widget->parent())
        delete widget;
}

} // namespace

// An empty function removes the kind, and a second registration replaces the first. The map is
// read when updateReceivers() runs, so a page sees a later change only at its next call.
void AbstractGridPage::SetReceiverSource(const QString& kind, ReceiverSource source)
{
    if (source)
        receiverSources().insert(kind, std::move(source));
    else
        receiverSources().remove(kind);
}

QMap<QString, QStringList> AbstractGridPage::ParseReceiversSettings(const QString& text)
{
    QMap<QString, QStringList> names;
    for (const QString& line : text.split(LineSeparator, Qt::SkipEmptyParts)) {
        // Empty parts are skipped, so a kind stored without names, such as "Bluetooth|", yields a
        // single part and is left out of the result.
        const QStringList parts = line.split(KindSeparator, Qt::SkipEmptyParts);
        if (parts.size() < 2)
            continue;
        // A device name may itself hold "|": everything after the kind is names.
        const QString list = parts.mid(1).join(KindSeparator);
        // "Bluetooth|A|B;C" splits into "Bluetooth", "A" and "B;C"; the rest is joined back to
        // "A|B;C" and gives the names "A|B" and "C". If a kind appears on two lines, the later one
        // wins.
        names.insert(parts.first(), list.split(NameSeparator, Qt::SkipEmptyParts));
    }
    return names;
}

// QMap iterates in key order, so equal maps give equal text. saveDeviceNames() relies on this when
// it compares the new text with the stored one.
QString AbstractGridPage::ReceiversSettingsText(const QMap<QString, QStringList>& names)
{
    QStringList lines;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        lines.append(it.key() + KindSeparator + it.value().join(NameSeparator));
    return lines.join(LineSeparator);
}

QString AbstractGridPage::PlainText(const QString& text)
{
    QString plain = text;
    for (QChar& c : plain) {
        // Replaced one for one, so the length stays the same: "A\r\nB" becomes A and B with two
        // blanks between them.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return plain;
}

AbstractGridPage::AbstractGridPage(QStringList excluded, QWidget* parent)
    : AbstractPage(parent), excludedReceivers(std::move(excluded))
{
}

AbstractGridPage::~AbstractGridPage()
{
    connections.clear();
    // The chains go first, so views still on the page see them go and let them be.
    const QList<DeviceProcessor*> chains = processors;
    // The members are emptied before the deletes and the chains are reached through the local
    // copy, so code that looks at processors while a chain is being destroyed finds no dangling
    // pointer.
    processors.clear();
    origins.clear();
    qDeleteAll(chains);
    deleteUnplaced();
}

void AbstractGridPage::deleteUnplaced()
{
    for (ReceiverManager* manager : std::as_const(receiverManagers))
        deleteIfUnplaced(manager);
    receiverManagers.clear();
    deleteIfUnplaced(commonScale);
    deleteIfUnplaced(accScale);
    deleteIfUnplaced(gyroScale);
    commonScale = nullptr;
    accScale = nullptr;
    gyroScale = nullptr;
    // A layout is not a QWidget, so it needs its own check. Once it has a parent, that parent
    // deletes it.
    if (viewStack && !viewStack->parent())
        delete viewStack;
    viewStack = nullptr;
}

void AbstractGridPage::init()
{
    loadVisualSetup();
    viewStack = new QStackedLayout();
    AbstractGridSettings* s = settings();

    commonScale = SignalScaleWidget::createWithLock(s, QStringLiteral("LockVerticalScale"),
                                                    QStringLiteral("VisualXSeconds"),
                                                    QStringLiteral("VisualYScale"));
    connections << connect(commonScale, &SignalScaleWidget::yscaleChanged, this,
                           &AbstractGridPage::applyYscale);
    connections << connect(commonScale, &SignalScaleWidget::xscaleChanged, this,
                           &AbstractGridPage::applyXscale);
    if (s) {
        // Direct, so the stack has already switched when the setter that emitted the change
        // returns.
        connections << connect(
            s, &AbstractGridSettings::changedViewMode, s,
            [this, s] { setViewMode(int(s->getViewMode())); }, Qt::DirectConnection);
    }
    accScale = SignalScaleWidget::createAccScale(s, QStringLiteral("VisualAccYScale"), true);
    gyroScale = SignalScaleWidget::createAccScale(s, QStringLiteral("VisualGyroYScale"), false);
    if (s) {
        connections << connect(s, &AbstractGridSettings::changedVisualAccYScale, this,
                               &AbstractGridPage::applyYscaleAcc);
        connections << connect(s, &AbstractGridSettings::changedVisualGyroYScale, this,
                               &AbstractGridPage::applyYscaleAcc);
        connections << connect(s, &AbstractGridSettings::changedShowAccData, this,
                               &AbstractGridPage::applyYscaleAcc);
        connections << connect(s, &AbstractGridSettings::changedLockVerticalScale, this,
                               &AbstractGridPage::manageLockYscale);
    }
    applyXscale();
    applyYscale();
    applyYscaleAcc();
    manageLockYscale();

    // Has to come before updateReceivers(): addReceiver() looks up the names to restore in this
    // map.
    if (s)
        savedDeviceNames = ParseReceiversSettings(s->getReceiversSettings());
    updateReceivers();
    if (AbstractGridStudioSettings* grid = AbstractGridStudioSettings::instance()) {
        // The demo device comes and goes with its setting, not with the next page open.
        connections << connect(grid, &AbstractGridStudioSettings::changedEnableVirtualDevices,
                               this, &AbstractGridPage::showVirtualReceiver);
    }
    afterLoad();
    // Only after afterLoad(), where the derived page registers the view-mode widgets; before that
    // setViewMode() would find no widget to switch to.
    if (s)
        setViewMode(int(s->getViewMode()));

    if (AbstractGridStudioModel* model = AbstractGridStudioModel::instance()) {
        connections << connect(
            model, &AbstractGridStudioModel::globalDeviceSettingsChanged, model,
            [this] {
                // Runs directly inside the emit, so the chains are rebuilt before the code that
                // changed the settings goes on.
                for (DeviceProcessor* processor : std::as_const(processors))
                    processor->rebuildProcessing();
            },
            Qt::DirectConnection);
    }
}

void AbstractGridPage::deinit()
{
    AbstractPage::deinit();
    // Only the devices are let go. The receivers of the registered sources are shared by the
    // process and the generator is a child of the page, so none is deleted here.
    for (AbstractReceiver* receiver : std::as_const(receivers))
        receiver->clearDevices();
    receivers.clear();
}

void AbstractGridPage::onViewModeChanged(int)
{
}

void AbstractGridPage::addReceiverManager(ReceiverManager*)
{
}

void AbstractGridPage::writeEventLog(QString text)
{
    // With nothing waiting, the text can go straight out, and -1 lets the log use the current
    // time.
    if (heldLog.empty()) {
        writeEventLog(std::move(text), -1);
        return;
    }
    // Stamped now because it may be written much later. It has no file to wait for, so it is due
    // at once and held back only by the marks ahead of it.
    heldLog.push_back(std::make_shared<LogEntry>(
        LogEntry{std::move(text), QDateTime::currentMSecsSinceEpoch(), true, true}));
    writeHeldLog();
}

void AbstractGridPage::writeHeldLog()
{
    // Stops at the first entry still waiting. With mark A unanswered and text B behind it nothing
    // is written; once A is settled, A goes out if its files kept it, then B.
    while (!heldLog.empty() && heldLog.front()->due) {
        const std::shared_ptr<LogEntry> entry = heldLog.front();
        // Taken off the queue before it is written, so a nested call made during the write cannot
        // write it again. The local pointer keeps the entry alive.
        heldLog.pop_front();
        if (entry->kept)
            writeEventLog(entry->text, entry->atMs);
    }
}

// The base has no log of its own: the text is dropped unless the derived page overrides this.
void AbstractGridPage::writeEventLog(QString, qint64)
{
}

void AbstractGridPage::updateReceivers()
{
    // Made even when virtual devices are off, because showVirtualReceiver() needs it when the
    // setting is switched on later. The page is its parent and deletes it.
    if (!generator)
        generator = new GeneratorReceiver(this);
    QList<AbstractReceiver*> fresh;
    if (AbstractGridStudioModel::VirtualDevicesEnabled)
        fresh.append(generator);
    for (const QString& kind : {BluetoothKind, DongleKind}) {
        if (excludedReceivers.contains(kind))
            continue;
        const ReceiverSource source = receiverSources().value(kind);
        if (!source)
            continue;
        for (AbstractReceiver* receiver : source()) {
            // A source may return a receiver the page already has. Taking it again would connect
            // its signals twice and make two chains for one device.
            if (receiver && !receivers.contains(receiver) && !fresh.contains(receiver))
                fresh.append(receiver);
        }
    }
    for (AbstractReceiver* receiver : std::as_const(fresh))
        addReceiver(receiver);
    if (!fresh.isEmpty())
        emit receiversUpdated();
}

bool AbstractGridPage::recordsFrom(AbstractReceiver* receiver) const
{
    // Compared by the id kept in origins rather than through the chain's device, which may already
    // be deleted.
    const QString id = receiver->id();
    for (auto it = origins.cbegin(); it != origins.cend(); ++it) {
        if (it.value().receiverId == id && it.key()->isRecording())
            return true;
    }
    return false;
}

void AbstractGridPage::showVirtualReceiver(bool shown)
{
    if (!generator)
        return;
    if (!shown && recordsFrom(generator)) {
        // Its devices would leave their records without a word: they go once their files
        // have closed, as the setting then says.
        if (deviceChangeWaits.isEmpty()) {
            deviceChangeWaits = tr("The virtual devices are recording: they are switched "
                                   "off once the record has ended.");
            GlobalConsole::writeItem(deviceChangeWaits);
        }
        const QString id = generator->id();
        for (auto it = origins.cbegin(); it != origins.cend(); ++it) {
            if (it.value().receiverId != id || !it.key()->isRecording())
                continue;
            // The setting is read afresh when the record stops, so switching it back on meanwhile
            // cancels the removal. If two chains record, the first stop comes back here, finds the
            // other still recording and waits again. Queued, because the removal gives up the
            // chain that is still emitting.
            connect(
                it.key(), &DeviceProcessor::recordStopped, this,
                [this] { showVirtualReceiver(AbstractGridStudioModel::VirtualDevicesEnabled); },
                Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        return;
    }
    // Nothing waits from here on, also when the setting was switched back on during the record, so
    // the text for the waiting change must go too.
    deviceChangeWaits.clear();
    if (receivers.contains(generator) == shown)
        return;
    if (shown) {
        addReceiver(generator);
        // First in the panel, where a page opened with the setting on has it.
        receivers.move(receivers.indexOf(generator), 0);
    } else {
        // Its devices go as if they were disconnected; their chains close their files.
        generator->clearDevices();
        // Called directly instead of waiting for the queued signal, so the chains have left the
        // lists before receiversUpdated is emitted.
        onReceiverDevicesCleared(generator);
        // addReceiver() connects afresh each time the generator is shown. Without this, switching
        // it off and on would leave two sets of connections and handle each device twice.
        disconnect(generator, nullptr, this, nullptr);
        receivers.removeOne(generator);
    }
    emit receiversUpdated();
}

void AbstractGridPage::addReceiver(AbstractReceiver* receiver)
{
    if (!receiver)
        return;
    // The names are stored per receiver type, so receivers of one type share an entry. They are
    // restored before the signals are connected, so the restore does not come back as a change to
    // save.
    const auto saved = savedDeviceNames.constFind(receiver->receiverType());
    if (saved != savedDeviceNames.cend())
        receiver->setAutoConnectableDevices(saved.value(), false);

    // The handlers are queued and may run after the receiver was deleted; the guarded pointer is
    // then null and the call is dropped.
    const QPointer<AbstractReceiver> source = receiver;
    connections << connect(
        receiver, &AbstractReceiver::autoConnectableDevicesChanged, this,
        [this, source](QStringList names) {
            if (source)
                saveDeviceNames(source, names);
        },
        Qt::QueuedConnection);
    connections << connect(
        receiver, &AbstractReceiver::deviceAdded, this,
        [this, source](QString name) {
            if (source)
                onReceiverDeviceAdded(source, name);
        },
        Qt::QueuedConnection);
    connections << connect(
        receiver, &AbstractReceiver::deviceRemoved, this,
        [this, source](QString name) {
            if (source)
                onReceiverDeviceRemoved(source, name);
        },
        Qt::QueuedConnection);
    connections << connect(
        receiver, &AbstractReceiver::devicesCleared, this,
        [this, source] {
            if (source)
                onReceiverDevicesCleared(source);
        },
        Qt::QueuedConnection);
    receivers.append(receiver);
}

void AbstractGridPage::saveDeviceNames(AbstractReceiver* receiver, const QStringList& names)
{
    AbstractGridSettings* s = settings();
    if (!s)
        return;
    savedDeviceNames.insert(receiver->receiverType(), names);
    const QString text = ReceiversSettingsText(savedDeviceNames);
    if (text != s->getReceiversSettings())
        s->setReceiversSettings(text);
}

void AbstractGridPage::onReceiverDeviceAdded(AbstractReceiver* receiver, const QString& name)
{
    if (!receiver->isConnectMode())
        return;
    // The handler runs some time after the signal, so the device is looked up again by name. If it
    // has left meanwhile, no chain is made.
    AbstractDevice* device = ReceiverManager::DeviceNamed(receiver, name);
    if (!device)
        return;
    auto* processor = new DeviceProcessor(device, DeviceConnectionDialog::DevicesFolder());
    // The origin is stored before the signals are emitted, so a slot that reacts to them finds the
    // chain complete. The page owns the chain; the removal handlers and the destructor delete it.
    origins.insert(processor, Origin{receiver->id(), device->name()});
    processors.append(processor);
    emit deviceAdded(name);
    emit devicesChanged();
}

void AbstractGridPage::onReceiverDeviceRemoved(AbstractReceiver* receiver, const QString& name)
{
    const QString id = receiver->id();
    for (DeviceProcessor* processor : std::as_const(processors)) {
        const Origin origin = origins.value(processor);
        if (origin.receiverId != id || origin.deviceName != name)
            continue;
        // Changing the list inside its own loop works only because the function returns before the
        // next step. Keep that return if this is extended.
        processors.removeOne(processor);
        origins.remove(processor);
        // Already off both lists but still valid while the signals below run, so a view that holds
        // the pointer can let go of it first.
        processor->deleteLater();
        emit deviceRemoved(name);
        emit devicesChanged();
        return;
    }
}

void AbstractGridPage::onReceiverDevicesCleared(AbstractReceiver* receiver)
{
    const QString id = receiver->id();
    // A copy, because the loop takes chains out of processors while it walks.
    const QList<DeviceProcessor*> all = processors;
    for (DeviceProcessor* processor : all) {
        const Origin origin = origins.value(processor);
        if (origin.receiverId != id)
            continue;
        processors.removeOne(processor);
        origins.remove(processor);
        processor->deleteLater();
        emit deviceRemoved(origin.deviceName);
    }
    // Emitted even when the receiver had no chain here.
    emit devicesCleared(id);
    emit devicesChanged();
}

void AbstractGridPage::rebuildReceiverManagers()
{
    for (ReceiverManager* manager : std::as_const(receiverManagers))
        UIHelper::DisposeLater(manager);
    receiverManagers.clear();
    for (AbstractReceiver* receiver : std::as_const(receivers)) {
        // Made without a parent: addReceiverManager() is expected to place the panel, and one left
        // unplaced is deleted by deleteUnplaced(). The panels follow the order of receivers.
        auto* manager = new ReceiverManager(receiver, nullptr);
        receiverManagers.append(manager);
        addReceiverManager(manager);
    }
    manageLockYscale();
}

void AbstractGridPage::setViewMode(int mode)
{
    // A mode without a registered widget leaves the stack as it is and emits nothing; only the
    // visibility pass below still runs.
    if (QWidget* widget = viewModeWidgets.value(mode)) {
        if (viewStack)
            viewStack->setCurrentWidget(widget);
        onViewModeChanged(mode);
        emit viewModeChanged();
    }
    updateViewModeWidgets();
}

void AbstractGridPage::updateViewModeWidgets()
{
    AbstractGridSettings* s = settings();
    if (!s)
        return;
    // The mode comes from the settings, not from the argument of setViewMode(), so both have to
    // agree when that is called.
    const int mode = int(s->getViewMode());
    bool anyAccelerometer = false;
    bool anyGyros = false;
    // One view whose device has the sensor is enough to show the matching scale; views without a
    // chain or device do not count.
    for (DeviceView* view : std::as_const(deviceViews)) {
        DeviceProcessor* processor = view ? view->deviceProcessor() : nullptr;
        AbstractDevice* device = processor ? processor->device() : nullptr;
        if (!device)
            continue;
        anyAccelerometer = anyAccelerometer || device->hasAccelerometer();
        anyGyros = anyGyros || device->hasGyros();
    }
    for (auto it = viewModeVisibility.cbegin(); it != viewModeVisibility.cend(); ++it) {
        // A widget not listed for this mode is left untouched, not hidden.
        if (!it.value().contains(mode))
            continue;
        QWidget* widget = it.key();
        if (widget == accScale)
            widget->setVisible(anyAccelerometer);
        else if (widget == gyroScale)
            widget->setVisible(anyGyros);
        else
            widget->show();
    }
}

DeviceProcessor* AbstractGridPage::processorByName(const QString& name) const
{
    for (DeviceProcessor* processor : processors) {
        AbstractDevice* device = processor->device();
        if (device && device->name() == name)
            return processor;
    }
    return nullptr;
}

QString AbstractGridPage::NoRecordReason()
{
    return tr("No record is running.");
}

// Works in two stages. First each recording chain is asked without writing; then a log entry is
// queued and one shared join is handed to the chains, whose answers settle the entry. With toFiles
// false no chain is asked or given the join.
bool AbstractGridPage::addAnnotation(QString text, bool toFiles, qint64 arrivalUs, qint64 atMs,
                                     QString* why, MarkJoin::Done done)
{
    const QString plain = PlainText(text);
    const qint64 madeUs = arrivalUs > 0 ? arrivalUs : ArrivalClock::nowUs();
    // Microseconds to milliseconds: an arrivalUs of 1700000000123456 is logged at 1700000000123.
    const qint64 loggedMs = arrivalUs > 0 ? arrivalUs / 1000 : QDateTime::currentMSecsSinceEpoch();
    QString refusal;
    QString latin;
    QList<DeviceProcessor*> recordingChains;
    if (!recording || madeAfterRecordEnd(madeUs)) {
        refusal = NoRecordReason();
    } else if (toFiles) {
        // Only the files get the transliterated text; the event log and markRefused keep the plain
        // one.
        latin = TextHelper::replaceAllContinuous(TextHelper::translit(plain),
                                                 QStringLiteral("  "), QStringLiteral(" "));
        for (DeviceProcessor* processor : std::as_const(processors)) {
            if (processor->isRecording())
                recordingChains.append(processor);
        }
        if (recordingChains.isEmpty())
            refusal = tr("No device of the record is recording");
        // Every file is asked first, so that a mark one of them refuses goes into none.
        for (const DeviceProcessor* processor : std::as_const(recordingChains)) {
            if (refusal.isEmpty())
                refusal = processor->annotationRefusal(latin, arrivalUs, atMs);
        }
    }
    // done is not run on this path: the caller learns of the refusal from the return value, why
    // and markRefused.
    if (!refusal.isEmpty()) {
        if (why)
            *why = refusal;
        qDebug().noquote() << "Mark not recorded:" << plain.left(80) << "-" << refusal;
        emit markRefused(plain, refusal);
        return false;
    }
    // The event log keeps what the files keep: a mark they could not write is in neither.
    // It takes its place in the log now, at its time, and is written there once its files
    // hold it, so the log stays in the order of time.
    const QPointer<AbstractGridPage> page(this);
    const auto entry = std::make_shared<LogEntry>(LogEntry{plain, loggedMs, false, true});
    // Queued before any chain gets the join, because an answer can come at once and must find the
    // entry in its place.
    heldLog.push_back(entry);
    // Set when the outcome came before this returns.
    const auto failedNow = std::make_shared<QString>();
    const MarkJoin join([page, plain, entry, done, failedNow, madeUs](bool written,
                                                                      const QString& taken) {
        // Made after the stop the record's files were given it before the stop came: taken
        // back at the stop, it is answered as no record running.
        const QString reason =
            !written && page && page->madeAfterRecordEnd(madeUs) ? NoRecordReason() : taken;
        // Never left empty on a failure, because the end of the function takes an empty text to
        // mean that nothing has failed.
        if (!written)
            *failedNow = reason.isEmpty() ? tr("The mark was not written.") : reason;
        // The entry is shared, so this also holds when clearHeldLog() has dropped it from the
        // queue meanwhile: it is settled but no longer written.
        entry->due = true;
        entry->kept = written;
        if (page) {
            page->writeHeldLog();
            if (!written) {
                qDebug().noquote() << "Mark not recorded:" << plain.left(80) << "-" << reason;
                emit page->markRefused(plain, reason);
            }
        }
        if (done)
            done(written, reason);
    });
    for (DeviceProcessor* processor : std::as_const(recordingChains)) {
        QString failed;
        if (!processor->addAnnotation(latin, arrivalUs, atMs, join, &failed)) {
            // Refused after the others took it (a disk failed meanwhile): the mark fails.
            join.fail(failed);
            break;
        }
    }
    join.seal();
    if (why)
        *why = *failedNow;
    // True means only that nothing has failed so far. A later failure is reported through done and
    // markRefused.
    return failedNow->isEmpty();
}

void AbstractGridPage::applyXscale()
{
    if (!commonScale)
        return;
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (view)
            view->setSpeed(commonScale->xScale());
    }
}

void AbstractGridPage::applyYscale()
{
    AbstractGridSettings* s = settings();
    // Without the lock each view keeps its own vertical scale, so the common one must not be
    // applied.
    if (!commonScale || !s || !s->getLockVerticalScale())
        return;
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (view)
            view->setYScale(commonScale->yScale());
    }
}

void AbstractGridPage::manageLockYscale()
{
    AbstractGridSettings* s = settings();
    if (!s)
        return;
    // Locking hides the scale widgets of the views and applies the common scale; unlocking shows
    // them again and leaves the current scales alone.
    const bool locked = s->getLockVerticalScale();
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (view)
            view->showScaleWidget(!locked);
    }
    if (locked)
        applyYscale();
}

void AbstractGridPage::applyYscaleAcc()
{
    AbstractGridSettings* s = settings();
    if (!s)
        return;
    const double acc = s->getVisualAccYScale();
    const double gyro = s->getVisualGyroYScale();
    for (DeviceView* view : std::as_const(deviceViews)) {
        if (!view)
            continue;
        // The view's factor is held at 1, so the per-channel factors below carry the whole scale.
        view->setAccYScale(1);
        SignalGraphic* motion = view->accGraphic();
        if (!motion)
            continue;
        bool accelerometer = false;
        bool gyroscope = false;
        const QStringList channels = motion->channelNames();
        for (int i = 0; i < channels.size(); ++i) {
            // Samples come in "mg" and "mdps".
            if (channels[i].startsWith(QLatin1Char('g'))) {
                // A gyro scale of 2 gives the factor 0.002, so a sample of 500 mdps is scaled to
                // 1. Channels whose name does not start with a small "g" count as acceleration.
                motion->setChannelScale(i, gyro / 1000);
                gyroscope = true;
            } else {
                motion->setChannelScale(i, acc / 1000);
                accelerometer = true;
            }
        }
        motion->setVisible(s->getShowAccData());
        motion->clear();
        QMap<QString, double> units;
        // The inverse of the channel factor, in the unit shown: with acc at 2, a scaled value of 1
        // stands for 500 m-g; with gyro at 2, it stands for 0.5 dps.
        if (accelerometer)
            units.insert(motionUnits().acceleration, 1000 / acc);
        if (gyroscope)
            units.insert(motionUnits().rotation, 1 / gyro);
        // The units go to the main graphic, not the motion one. A view without a motion graphic
        // was skipped above and keeps the units it had.
        if (SignalGraphic* main = view->graphic())
            main->setMeasureUnits(units);
    }
}

void AbstractGridPage::resizeEvent(QResizeEvent*)
{
    applyScale();
}

void AbstractGridPage::showEvent(QShowEvent* event)
{
    AbstractPage::showEvent(event);
    // The keyboard goes to the traces, not to the first field of the tool bar: keys
    // meant for the page would step the scale there, which the page then stores.
    for (DeviceView* view : std::as_const(deviceViews)) {
        SignalGraphic* plot = view ? view->graphic() : nullptr;
        // Asked relative to the page, so a plot inside a hidden container, such as another view
        // mode, is passed over. Views are tried in the order of their map keys.
        if (plot && plot->isVisibleTo(this)) {
            plot->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // With no visible plot the page itself takes the focus, which still keeps it off the tool bar.
    setFocus(Qt::OtherFocusReason);
}

void AbstractGridPage::applyScale()
{
    applyXscale();
    applyYscale();
    applyYscaleAcc();
    manageLockYscale();
}
