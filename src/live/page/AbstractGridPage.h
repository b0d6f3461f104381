#pragma once

#include "files/edf/MarkJoin.h"
#include "frame/studio/AbstractPage.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>

#include <functional>

class AbstractGridSettings;
class AbstractReceiver;
class DeviceProcessor;
class DeviceView;
class GeneratorReceiver;
class QStackedLayout;
class ReceiverManager;
class SignalScaleWidget;
class VisualSetup;

// The base of every live acquisition page. It owns the page's device sources, makes one
// processing chain per device that a receiver connects (in arrival order: the "node" of
// the server commands), restores and saves the device names each receiver connects by
// itself, switches the view-mode stack and carries the page-wide scales to the device
// views. The derived page builds the layout, creates the device views and fills the maps
// the base reads (deviceViews, viewModeWidgets, viewModeVisibility).
class AbstractGridPage : public AbstractPage
{
    Q_OBJECT
public:
    static inline const QString BluetoothKind = QStringLiteral("Bluetooth");
    static inline const QString DongleKind = QStringLiteral("Grid3x6");

    // The process-wide receivers of one kind (one per Bluetooth adapter; one for all
    // dongles). Whoever provides a kind registers it once; a kind without a source offers
    // no receivers.
    using ReceiverSource = std::function<QList<AbstractReceiver*>()>;
    static void SetReceiverSource(const QString& kind, ReceiverSource source);

    // "ReceiversSettings": one line per receiver kind, "kind|name;name;...".
    static QMap<QString, QStringList> ParseReceiversSettings(const QString& text);
    static QString ReceiversSettingsText(const QMap<QString, QStringList>& names);
    // Control characters (line breaks, tabs, the list separators of EDF annotations)
    // become blanks, so a text stays one entry in the event log and the record files.
    static QString PlainText(const QString& text);

    explicit AbstractGridPage(QStringList excludedReceivers, QWidget* parent = nullptr);
    ~AbstractGridPage() override;

    void init() override;
    void deinit() override;
    bool usesDevices() const override { return true; }
    bool usesCamera() const override { return true; }

    // The page's settings, made by the derived page on first call.
    virtual AbstractGridSettings* settings() = 0;
    // Makes the page's scene and stores it in visualSetup.
    virtual void loadVisualSetup() = 0;
    // Builds the widgets, registers the server commands and the view-mode widgets.
    virtual void afterLoad() = 0;
    virtual void onViewModeChanged(int mode);
    // Places a receiver panel and wires it.
    virtual void addReceiverManager(ReceiverManager* manager);
    // Appends to the running record's event log, now: after the marks taken before it,
    // which wait until their files hold them, so that the log stays in the order of time.
    void writeEventLog(QString text);
    // At atMs (ms since the epoch; now when negative), straight into the log.
    virtual void writeEventLog(QString text, qint64 atMs);

    void updateReceivers();
    void addReceiver(AbstractReceiver* receiver);
    // Adds or removes the virtual receiver ("EnableVirtualDevices" changed). While one of
    // its devices records, the removal waits for its files to close; the console says so.
    void showVirtualReceiver(bool shown);
    // Why a change of the devices waits for a record to end; empty when none waits.
    QString waitingDeviceChange() const { return deviceChangeWaits; }
    void rebuildReceiverManagers();
    void setViewMode(int mode);
    void updateViewModeWidgets();
    // The first chain (in node order) of a device of exactly this name.
    DeviceProcessor* processorByName(const QString& name) const;
    // Into every recording chain's files (Latin letters) and the event log, while recording.
    // arrivalUs: when the event happened (a command's message arrived, on
    // ArrivalClock::nowUs; now when not positive), so each file places it at the sample its
    // device had sent by then; atMs,
    // when not negative, places it at that time on the record's clock in every file.
    // False when a file would not take it (as far as can be known before writing): no file
    // is given it, the event log does not take it, markRefused tells why and so does why
    // (unless null). Else the files write it with the samples of the record it lies in:
    // done (when given) runs once every file holds it (true), or with the reason when one
    // could not write it or its samples; only then does the event log take it (at
    // arrivalUs), or markRefused tell why not. done may run before this returns.
    bool addAnnotation(QString text, bool toFiles, qint64 arrivalUs = -1, qint64 atMs = -1,
                       QString* why = nullptr, MarkJoin::Done done = {});

    QList<AbstractReceiver*> receiverList() const { return receivers; }
    QList<DeviceProcessor*> processorList() const { return processors; }
    QList<ReceiverManager*> managers() const { return receiverManagers; }
    GeneratorReceiver* generatorReceiver() const { return generator; }
    VisualSetup* scene() const { return visualSetup; }
    QStackedLayout* viewStackLayout() const { return viewStack; }
    SignalScaleWidget* commonScaleWidget() const { return commonScale; }
    QWidget* accScaleWidget() const { return accScale; }
    QWidget* gyroScaleWidget() const { return gyroScale; }
    QMap<QString, QStringList> savedNames() const { return savedDeviceNames; }
    bool isRecording() const { return recording; }
    // A mark belongs to the record when it was made between the record's start and the
    // moment its stop was asked for: one made later (at madeUs, on ArrivalClock::nowUs) is
    // answered as a mark with no record running, NoRecordReason.
    bool madeAfterRecordEnd(qint64 madeUs) const { return recordEndUs > 0 && madeUs > recordEndUs; }
    static QString NoRecordReason();

public slots:
    void applyYscale();
    void applyYscaleAcc();
    void applyXscale();
    void applyScale();
    void manageLockYscale();

signals:
    void receiversUpdated();
    void deviceAdded(QString deviceName);
    void deviceRemoved(QString deviceName);
    void devicesCleared(QString receiverId);
    void devicesChanged();
    void viewModeChanged();
    void deviceViewCreated(DeviceView* view);
    void deviceViewRemoved(DeviceView* view);
    // A mark the record did not take, and why.
    void markRefused(QString text, QString reason);

protected:
    // A new size re-applies the scales, which depend on the views' pixel sizes.
    void resizeEvent(QResizeEvent* event) override;
    // The page takes the keyboard away from its tool bar whenever it is shown.
    void showEvent(QShowEvent* event) override;

    VisualSetup* visualSetup = nullptr;
    QList<AbstractReceiver*> receivers;
    QList<DeviceProcessor*> processors;
    QMap<QString, DeviceView*> deviceViews;
    QMap<int, QWidget*> viewModeWidgets;
    QMap<QWidget*, QList<int>> viewModeVisibility;
    QStackedLayout* viewStack = nullptr;
    QList<ReceiverManager*> receiverManagers;
    QStringList excludedReceivers;
    SignalScaleWidget* commonScale = nullptr;
    QWidget* accScale = nullptr;
    QWidget* gyroScale = nullptr;
    QMap<QString, QStringList> savedDeviceNames;
    bool recording = false;
    // When the running record's stop was asked for (ArrivalClock::nowUs); 0 until then.
    qint64 recordEndUs = 0;
    GeneratorReceiver* generator = nullptr;
    // A record starts its event log with nothing held from the last one.
    void clearHeldLog() { heldLog.clear(); }

private:
    // Where a chain's device came from, kept apart from the device: a removed device may
    // be deleted before its removal reaches the page.
    struct Origin
    {
        QString receiverId;
        QString deviceName;
    };

    void saveDeviceNames(AbstractReceiver* receiver, const QStringList& names);
    void onReceiverDeviceAdded(AbstractReceiver* receiver, const QString& name);
    void onReceiverDeviceRemoved(AbstractReceiver* receiver, const QString& name);
    void onReceiverDevicesCleared(AbstractReceiver* receiver);
    // Scale widgets and panels made without parent that the derived page never placed.
    void deleteUnplaced();

    // Whether a device of the receiver records.
    bool recordsFrom(AbstractReceiver* receiver) const;

    // An entry of the event log in the order it was taken: a mark's waits until its files
    // say whether they hold it (kept or dropped), and the entries after it wait with it.
    struct LogEntry
    {
        QString text;
        qint64 atMs = -1;
        bool due = false;
        bool kept = true;
    };
    // Writes the entries due from the front of heldLog.
    void writeHeldLog();

    QHash<DeviceProcessor*, Origin> origins;
    QString deviceChangeWaits;
    std::deque<std::shared_ptr<LogEntry>> heldLog;
};
