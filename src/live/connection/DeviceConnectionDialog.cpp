/*
 * Lets the user tick the devices a receiver should connect to, while the receiver searches for
 * them. The constructor connects the receiver's signals and starts a search; each device found
 * becomes a row, and each change of a tick updates the count, the rows that can still be ticked
 * and the note on what Save would drop. Save hands the receiver a new list, while Cancel or
 * destroying the dialog stops the search and lets the receiver reconnect if it had devices. The
 * flag acceptingDevices marks the time in between: it goes up once a search is started and comes
 * down in save() and reject(). The lists rows, checkBoxes and variantBoxes run in parallel, so one
 * index means the same device in all three.
 */
#include "live/connection/DeviceConnectionDialog.h"

#include "core/files/FileUtilities.h"
#include "devices/AbstractReceiver.h"
#include "devices/processing/DeviceFiles.h"
#include "devices/processing/DeviceSettings.h"
#include "frame/gridstudio/AbstractGridStudioModel.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/WheelNeedsFocus.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString SpinnerIcon = QStringLiteral(":/resources/icons/refresh_animated.svg");

// Translated once per process, the first time a dialog is built.
const QString& searchingText()
{
    static const QString text = QCoreApplication::translate("Generic", "Searching");
    return text;
}

const QString& rescanText()
{
    static const QString text = QCoreApplication::translate("Generic", "Rescan");
    return text;
}

// The variant a device's settings file holds, or empty without a file; never writes it.
QString storedVariant(const QString& deviceName)
{
    const QString path = DeviceConnectionDialog::DeviceSettingsPath(deviceName);
    // The empty result matches no ordinary variant name, so the chooser in onDeviceFound() falls
    // back to its first entry.
    if (!QFileInfo::exists(path))
        return QString();
    DeviceSettings settings(path);
    settings.reload();
    settings.setAutoSave(false);
    return settings.getSelectedVariant();
}

} // namespace

DeviceConnectionDialog::DeviceConnectionDialog(AbstractReceiver* source, QWidget* parent)
    : QDialog(parent), connections(QString()), receiver(source)
{
    auto* top = new QHBoxLayout();
    auto* subtext = new QLabel(tr("Select devices to connect"));
    subtext->setObjectName(QStringLiteral("subtext"));
    // Longer in other languages than the dialog's least width.
    subtext->setWordWrap(true);
    top->addWidget(subtext, 100);
    countLabel = new QLabel();
    top->addWidget(countLabel);

    setMinimumWidth(280);
    setWindowTitle(tr("Device search"));

    cancel = new QPushButton(QCoreApplication::translate("Generic", "Cancel"));
    rescan = new QPushButton();
    saveBtn = new QPushButton(QCoreApplication::translate("Generic", "Save"));
    // Called for their side effect: the first call fixes each translation, so both are ready
    // before a search signal needs them.
    searchingText();
    rescanText();

    scrollViewer = new NScrollViewer(Qt::Vertical);
    scrollViewer->setMinimumHeight(200);
    auto* rowsHost = new QWidget();
    rowsHost->setContentsMargins(0, 0, 0, 0);
    rowsLayout = new QVBoxLayout(rowsHost);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    scrollViewer->add(rowsHost);

    spinner = new IconWidget(SpinnerIcon, QStringLiteral("#0CF"), QSize(24, 24));

    auto* bottom = new QHBoxLayout();
    bottom->addWidget(saveBtn);
    bottom->addStretch();
    bottom->addWidget(spinner);
    bottom->addWidget(rescan);
    bottom->addWidget(cancel);

    emptyHint = new QLabel(EmptyListHint());
    emptyHint->setObjectName(QStringLiteral("emptyHint"));
    emptyHint->setWordWrap(true);

    // Save replaces the receiver's list: what it would drop is said before it is pressed.
    dropNote = new QLabel();
    dropNote->setObjectName(QStringLiteral("saveNote"));
    dropNote->setWordWrap(true);
    dropNote->hide();

    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(scrollViewer, 100);
    main->addWidget(emptyHint);
    main->addWidget(dropNote);
    main->addLayout(bottom);

    connect(cancel, &QPushButton::clicked, this, &DeviceConnectionDialog::reject);
    // With the rows gone nothing is ticked, so updateSaveNote() names every listed device as
    // dropped until it is found and ticked again.
    connect(rescan, &QPushButton::clicked, this, [this] {
        clearRows(true);
        updateSaveNote();
        if (receiver)
            receiver->startSearch(false);
        acceptingDevices = true;
    });
    connect(saveBtn, &QPushButton::clicked, this, &DeviceConnectionDialog::save);

    if (receiver) {
        // Queued, so a device reported from within startSearch() is handled only after the
        // constructor has gone on to raise acceptingDevices; a direct call could come before that.
        connections << connect(receiver, &AbstractReceiver::deviceFound, this,
                               &DeviceConnectionDialog::onDeviceFound, Qt::QueuedConnection);
        // Leaves acceptingDevices up: a device reported after the end of the search still gets a
        // row, and Cancel still gives the receiver its devices back.
        connections << connect(receiver, &AbstractReceiver::searchFinished, this, [this] {
            spinner->setEnabled(false);
            rescan->setEnabled(true);
            rescan->setText(rescanText());
            searching = false;
        });
        // A repeated start signal during a search changes nothing.
        connections << connect(receiver, &AbstractReceiver::searchStarted, this, [this] {
            if (searching)
                return;
            showSearching(true);
        });
    }

    // The receiver may already be searching when the dialog opens, and no start signal would then
    // tell of it.
    const bool running = receiver && receiver->isSearching();
    spinner->setEnabled(running);
    rescan->setEnabled(!running);
    // The button reads "Rescan" until a search announces itself, also for receivers that
    // report their devices without search signals.
    rescan->setText(rescanText());
    // A receiver lets its devices go to search; they come back unless Save chose others.
    hadDevices = receiver && !receiver->devices().isEmpty();
    // Reduced to base names, because updateSaveNote() compares them with the check boxes, which
    // show the plain device name. The list is read here once, so the note keeps measuring against
    // what was set when the dialog opened.
    if (receiver) {
        for (const QString& entry : receiver->autoConnectableDevices())
            listedNames.append(AbstractReceiver::BaseName(entry));
    }
    // Comes after the connections and after hadDevices is read: the search makes the receiver let
    // its devices go, and the list could then already be empty.
    if (receiver)
        receiver->startSearch(false);
    acceptingDevices = true;
    updateSaveNote();
}

DeviceConnectionDialog::~DeviceConnectionDialog()
{
    // Gone with its page while still searching: the receiver gets its devices back, as
    // from Cancel.
    if (acceptingDevices && receiver) {
        // The search is stopped before reconnecting, in the same order as in reject(). After
        // save() or reject() the flag is down and this block is skipped, so a saved choice is not
        // disturbed.
        receiver->stopSearch();
        if (hadDevices)
            receiver->reconnect();
    }
    connections.clear();
    // Rows taken out of the view but kept are the dialog's to delete.
    for (QWidget* row : std::as_const(rows)) {
        // A row in the view has a parent that deletes it; deleting it here as well is not needed.
        // Only rows that clearRows(false) detached are without one.
        if (!row->parent())
            delete row;
    }
}

QString DeviceConnectionDialog::DevicesFolder()
{
    // Without a model the folder is a relative path, so it then depends on the working directory.
    if (AbstractGridStudioModel* model = AbstractGridStudioModel::instance())
        return model->devicesFolder();
    return QStringLiteral("Devices/");
}

// storedVariant() and save() both go through this path, so the variant preselected for a device is
// the one saved for it last.
QString DeviceConnectionDialog::DeviceSettingsPath(const QString& deviceName)
{
    return DeviceFiles::PathInFolder(FileUtilities::FolderSlash(DevicesFolder()), deviceName,
                                     QStringLiteral(".xml"));
}

QString DeviceConnectionDialog::EmptyListHint()
{
    // With virtual devices on, the demo device is already in its own list.
    if (AbstractGridStudioModel::VirtualDevicesEnabled)
        return tr("No devices yet. Real devices need Bluetooth or a USB dongle; the demo "
                  "device is in the list \"%1\".")
            .arg(QCoreApplication::translate("GeneratorReceiver", "Virtual"));
    return tr("No devices yet. For the demo device turn on Settings > Devices > "
              "\"Virtual devices\"; real devices need Bluetooth or a USB dongle.");
}

// Spinner, button and flag change together: Rescan is disabled for as long as a search runs.
void DeviceConnectionDialog::showSearching(bool on)
{
    spinner->setEnabled(on);
    rescan->setEnabled(!on);
    rescan->setText(on ? searchingText() : rescanText());
    searching = on;
}

QStringList DeviceConnectionDialog::shownNames() const
{
    QStringList names;
    // Reads the layout, not the list rows: the layout holds the sorted order on screen, while rows
    // stays in the order of discovery.
    for (int i = 0; i < rowsLayout->count(); ++i) {
        if (QWidget* row = rowsLayout->itemAt(i)->widget())
            names.append(row->objectName());
    }
    return names;
}

void DeviceConnectionDialog::onDeviceFound(AbstractDeviceInfo info)
{
    // Reports are queued, so one may still arrive after save() or reject() has closed the choice;
    // it is dropped here.
    if (!acceptingDevices)
        return;
    // The name identifies a device: a second report of the same name is ignored, even if its
    // variants differ, and the tick already set stays.
    for (QCheckBox* box : std::as_const(checkBoxes)) {
        if (box->text() == info.name)
            return;
    }
    auto* check = new QCheckBox(info.name);
    connect(check, &QCheckBox::toggled, this, &DeviceConnectionDialog::updateSelection);
    checkBoxes.append(check);

    QComboBox* variants = nullptr;
    // With one variant or none there is nothing to choose; the row gets no chooser and save()
    // writes the bare name.
    if (info.variants.size() > 1) {
        variants = new QComboBox();
        variants->addItems(info.variants);
        // With variants A and B and B stored, the index is 1. With nothing stored, or a variant
        // the device no longer offers, it is -1 and the first entry is chosen.
        const qsizetype chosen = info.variants.lastIndexOf(storedVariant(info.name));
        variants->setCurrentIndex(chosen < 0 ? 0 : int(chosen));
        variants->setAccessibleName(tr("Variant of %1").arg(info.name));
        // The list scrolls with the wheel; a chooser it passes keeps its variant.
        WheelNeedsFocus::guard(variants);
    }
    // Appended even when null, so that the index still matches rows and checkBoxes.
    variantBoxes.append(variants);

    auto* row = new QWidget();
    // The object name is what the sort below compares and what shownNames() returns.
    row->setObjectName(info.name);
    row->setContentsMargins(0, 0, 0, 0);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(4, 4, 4, 4);
    rowLayout->addWidget(check, 100, Qt::AlignLeft);
    if (variants)
        rowLayout->addWidget(variants, 0, Qt::AlignRight);
    rows.append(row);

    // A copy is sorted, because reordering rows itself would break its match with checkBoxes and
    // variantBoxes. The comparison goes by character code, so "Dev10" comes before "Dev2" and
    // capitals before small letters.
    QList<QWidget*> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](QWidget* a, QWidget* b) {
        return a->objectName() < b->objectName();
    });
    // All rows are taken out and put back in sorted order. The new row is among them, though it
    // was not yet in the layout; removing it there does nothing.
    for (QWidget* r : std::as_const(rows)) {
        r->hide();
        rowsLayout->removeWidget(r);
        r->setParent(nullptr);
    }
    for (QWidget* r : std::as_const(sorted)) {
        rowsLayout->addWidget(r);
        // Changing a widget's parent hides it, so each row has to be shown again.
        r->show();
    }
    emptyHint->hide();
    // The new row starts unticked, and if the receiver is already full it has to be disabled at
    // once.
    updateSelection();
}

void DeviceConnectionDialog::updateSelection()
{
    const int count = int(std::count_if(checkBoxes.cbegin(), checkBoxes.cend(),
                                        [](QCheckBox* box) { return box->isChecked(); }));
    // A negative capacity means no limit. With a capacity of 2 and two ticks the label reads "2/2"
    // and the unticked rows are disabled; ticked rows stay enabled, so taking one tick away gives
    // "1/2" and frees the others. Without a limit the label is just the count.
    const int capacity = receiver ? receiver->capacity() : -1;
    const bool full = capacity >= 0 && count >= capacity;
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i]->setEnabled(checkBoxes[i]->isChecked() || !full);
    QString text = QString::number(count);
    if (capacity >= 0)
        text += QLatin1Char('/') + QString::number(capacity);
    countLabel->setText(text);
    updateSaveNote();
}

// A listed device counts as kept only if it has a row and the row is ticked. With A and B listed
// and only A ticked, B is named, whether it was found and left unticked or not found at all.
void DeviceConnectionDialog::updateSaveNote()
{
    QStringList dropped;
    for (const QString& name : std::as_const(listedNames)) {
        const bool kept = std::any_of(checkBoxes.cbegin(), checkBoxes.cend(),
                                      [&name](const QCheckBox* box) {
                                          return box->isChecked() && box->text() == name;
                                      });
        if (!kept)
            dropped.append(name);
    }
    dropNote->setText(dropped.isEmpty() ? QString() : SaveNote(dropped));
    dropNote->setVisible(!dropped.isEmpty());
    saveBtn->setToolTip(dropNote->text());
}

QString DeviceConnectionDialog::SaveNote(const QStringList& dropped)
{
    return tr("Save disconnects %1 and takes it off the list: tick what is to stay connected.")
        .arg(dropped.join(QStringLiteral(", ")));
}

void DeviceConnectionDialog::save()
{
    // With nothing ticked the list stays empty, and the receiver is given that empty list.
    QStringList entries;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!checkBoxes[i]->isChecked())
            continue;
        const QString name = checkBoxes[i]->text();
        QComboBox* variants = variantBoxes[i];
        if (!variants) {
            entries.append(name);
            continue;
        }
        const QString variant = variants->currentText();
        DeviceSettings settings(DeviceSettingsPath(name));
        // Loaded first, so the comparison is with the stored variant and the setter is called only
        // for a real change.
        settings.reload();
        if (settings.getSelectedVariant() != variant)
            settings.setSelectedVariant(variant);
        // An entry with a chosen variant carries it in brackets: device X with variant B becomes
        // "X[B]".
        entries.append(name + QLatin1Char('[') + variant + QLatin1Char(']'));
    }
    // Lowered before the receiver is touched, so that late reports add no rows and the destructor
    // does not undo the new list by reconnecting.
    acceptingDevices = false;
    if (receiver) {
        receiver->stopSearch();
        receiver->setAutoConnectableDevices(entries, true);
    }
    accept();
}

void DeviceConnectionDialog::reject()
{
    // Remembered before the flag is lowered, so the receiver is given back only once: the
    // destructor then finds the flag down. Qt also calls reject() for Escape and for closing the
    // window, so these act like Cancel.
    const bool searched = acceptingDevices;
    acceptingDevices = false;
    if (receiver && searched) {
        receiver->stopSearch();
        if (hadDevices)
            receiver->reconnect();
    }
    QDialog::reject();
}

// With deleteWidgets the rows are deleted and the lists emptied together, since the check boxes
// and choosers are children of the rows and their pointers would be left dangling. Without it the
// rows are only detached and stay in the lists, and the destructor deletes them.
void DeviceConnectionDialog::clearRows(bool deleteWidgets)
{
    for (QWidget* row : std::as_const(rows)) {
        // Hidden before it loses its parent, since a QWidget without a parent is a window of its
        // own.
        row->hide();
        rowsLayout->removeWidget(row);
        row->setParent(nullptr);
        if (deleteWidgets)
            row->deleteLater();
    }
    if (deleteWidgets) {
        rows.clear();
        checkBoxes.clear();
        variantBoxes.clear();
        emptyHint->show();
    }
}
