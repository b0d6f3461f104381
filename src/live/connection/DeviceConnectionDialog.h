#pragma once

#include "core/connections/ConnectionHelper.h"
#include "devices/AbstractDeviceInfo.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class AbstractReceiver;
class IconWidget;
class NScrollViewer;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// Chooses which devices a receiver finds are to be connected through it: a search runs
// while the dialog is open, every device found gets one row (sorted by name) with a check
// box and, for two or more variants, a variant chooser preselected from the device's
// settings file. Save stores the variants and hands the checked names to the receiver as
// its auto-connect list, which connects them; the receiver's capacity bounds the checks.
// A search drops the devices the receiver had connected; Cancel connects them again.
class DeviceConnectionDialog : public QDialog
{
    Q_OBJECT
public:
    DeviceConnectionDialog(AbstractReceiver* receiver, QWidget* parent = nullptr);
    ~DeviceConnectionDialog() override;

    // The folder of the per-device settings files: the model's "Devices" folder, or the
    // one of the current (data) folder without a model.
    static QString DevicesFolder();
    // The settings file of a device name there, reduced to one safe file name.
    static QString DeviceSettingsPath(const QString& deviceName);

    QList<QWidget*> rowWidgets() const { return rows; }
    QList<QCheckBox*> checkBoxList() const { return checkBoxes; }
    QList<QComboBox*> variantBoxList() const { return variantBoxes; }
    // The rows in the order shown.
    QStringList shownNames() const;
    QLabel* counter() const { return countLabel; }
    // Shown while the list is empty: how to get the demo device, and what real ones need.
    QLabel* hint() const { return emptyHint; }
    static QString EmptyListHint();
    // Shown while Save would disconnect listed devices that are not ticked, naming them.
    QLabel* saveNote() const { return dropNote; }
    static QString SaveNote(const QStringList& dropped);
    QPushButton* rescanButton() const { return rescan; }
    QPushButton* saveButton() const { return saveBtn; }
    QPushButton* cancelButton() const { return cancel; }
    IconWidget* spinnerWidget() const { return spinner; }
    bool isAcceptingDevices() const { return acceptingDevices; }

public slots:
    void onDeviceFound(AbstractDeviceInfo info);
    void save();
    // Cancel, Escape and the window's close: stops the search and puts back the devices
    // that were connected before it.
    void reject() override;
    void updateSelection();
    void clearRows(bool deleteWidgets);

private:
    void showSearching(bool on);
    void updateSaveNote();

    ConnectionHelper connections;
    QPointer<AbstractReceiver> receiver;
    NScrollViewer* scrollViewer = nullptr;
    QList<QWidget*> rows;
    QList<QCheckBox*> checkBoxes;
    QList<QComboBox*> variantBoxes;
    QVBoxLayout* rowsLayout = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* emptyHint = nullptr;
    QLabel* dropNote = nullptr;
    // The devices on the receiver's list when the dialog opened, by name.
    QStringList listedNames;
    QPushButton* rescan = nullptr;
    QPushButton* saveBtn = nullptr;
    QPushButton* cancel = nullptr;
    IconWidget* spinner = nullptr;
    bool acceptingDevices = false;
    bool searching = false;
    bool hadDevices = false;
};
