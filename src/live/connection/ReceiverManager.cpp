/*
 * Builds the panel of one receiver and keeps it in step with that receiver's signals. The
 * receiver's auto-connect list is the source of the rows: updateDevices rebuilds one button per
 * entry, while bindAdded and unbindRemoved only attach or detach a device on a button that already
 * exists. These paths and updateConnectState end in updateHint, which settles the text below the
 * rows from the buttons' devices and the search state. Searching, reconnecting, disconnecting and
 * clearing the list first pass through ask. The receiver is held by a guarded pointer, which the
 * methods test before they use it.
 */
#include "live/connection/ReceiverManager.h"

#include "devices/AbstractReceiver.h"
#include "devices/dongle/Grid3x6Receiver.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "live/connection/AbstractDeviceButton.h"
#include "live/connection/DeviceConnectionDialog.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/factories/UIHelper.h"
#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString SearchIcon = QStringLiteral(":/resources/icons/find_devices.svg");
const QString ConnectIcon = QStringLiteral(":/icons/connection-all-animated.svg");
const QString GenericReceiverIcon = QStringLiteral(":/resources/icons/genericReceiver.svg");
const QString CloseConnectionIcon = QStringLiteral(":/icons/connection-close.svg");
const QString ReconnectIcon = QStringLiteral(":/icons/connection-all-arrows.svg");
const QString SettingsIcon = QStringLiteral(":/icons/settings.svg");
const QString Accent = QStringLiteral("#0CF");

// The connect button's two tips, translated once per process.
struct ConnectTips
{
    QString connect;
    QString searching;
};

const ConnectTips& connectTips()
{
    static const ConnectTips tips{ReceiverManager::tr("Connect to devices"),
                                  ReceiverManager::tr("Searching for devices...")};
    return tips;
}

// Asks the owner through a prompt signal; true when nobody refused.
template<typename Signal>
bool ask(ReceiverManager* panel, Signal signal)
{
    // Starts at true, so a panel nobody listens to acts at once. A slot has to write the flag
    // before the emission returns, because it is read straight after.
    bool allowed = true;
    emit(panel->*signal)(allowed);
    return allowed;
}

} // namespace

ReceiverManager::ReceiverManager(AbstractReceiver* receiver, QWidget* parent)
    : NRectangle(Qt::transparent, parent), connections(QString()), source(receiver)
{
    // Without a receiver the panel stays bare and its widget pointers stay null; the null tests in
    // updateIcon, updateConnectState and updateHint cover that state.
    if (!receiver)
        return;
    StyleHelper::setNRectColor(this, QStringLiteral("--n-bg"));
    setContentsMargins(0, 0, 0, 0);
    setBorderRadius(4);
    setObjectName(QStringLiteral("panel"));
    connectTips();

    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* header = new NRectangle(Qt::transparent);
    StyleHelper::setNRectColor(header, QStringLiteral("--n-sub-bg"));
    header->setMinimumHeight(RowHeight);
    header->setBorderRadius(4, 4, 0, 0);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(2, 4, 8, 4);

    titleButton = new QPushButton(Caption(receiver));
    titleButton->setFlat(true);
    titleButton->setIconSize(QSize(24, 24));
    titleButton->setToolTip(receiver->description());
    titleButton->setStyleSheet(QStringLiteral("text-align: left"));
    titleButton->setContextMenuPolicy(Qt::CustomContextMenu);

    search = new QPushButton();
    // The link colour of the theme: the light blue of the dark theme fades on a light one.
    StyleHelper::Link(search, [button = search] {
        button->setIcon(MediaHelper::iconColored(
            SearchIcon, StyleHelper::ThemeValue(QStringLiteral("--n-link-text"), Accent)));
    });
    search->setFlat(true);
    search->setIconSize(QSize(24, 24));
    search->setFixedSize(24, 24);
    search->setCursor(Qt::PointingHandCursor);
    search->setToolTip(tr("Search and assign devices"));

    connectAll = new QPushButton();
    connectAll->setContentsMargins(0, 0, 0, 0);
    connectAll->setFixedSize(24, 24);
    connectAll->setFlat(true);
    connectAll->setStyleSheet(QStringLiteral("QPushButton { padding: 0 }"));
    connectAll->setCursor(Qt::PointingHandCursor);
    auto* iconGrid = new QGridLayout(connectAll);
    iconGrid->setContentsMargins(0, 0, 0, 0);
    connectAnimation = new IconWidget(ConnectIcon, Accent, QSize(24, 24));
    // The drawing moves while the button is disabled, that is while a search runs.
    connectAnimation->setInvertedEnabledBehavior(true);
    iconGrid->addWidget(connectAnimation, 0, 0);

    headerRow->addWidget(titleButton, 100);
    headerRow->addWidget(connectAll);
    headerRow->addWidget(search);

    deviceLayout = new QVBoxLayout();
    emptyHint = new QLabel();
    emptyHint->setObjectName(QStringLiteral("emptyHint"));
    emptyHint->setWordWrap(true);
    emptyHint->setContentsMargins(8, 4, 8, 4);
    column->addWidget(header);
    column->addLayout(deviceLayout);
    column->addWidget(emptyHint);

    connect(titleButton, &QWidget::customContextMenuRequested, this, &ReceiverManager::showMenu,
            Qt::DirectConnection);
    connect(connectAll, &QPushButton::clicked, this, &ReceiverManager::reconnectDevices,
            Qt::DirectConnection);
    connect(search, &QPushButton::clicked, this, &ReceiverManager::searchDevices,
            Qt::DirectConnection);
    // Queued signals are handled after the receiver's emitting code has returned. By then the
    // receiver may be gone, so the handler reads it through the guarded pointer and not through
    // the constructor's argument.
    connections << connect(
        receiver, &AbstractReceiver::titleChanged, this,
        [this] {
            if (source) {
                titleButton->setText(Caption(source));
                titleButton->setToolTip(source->description());
            }
        },
        Qt::QueuedConnection);
    connections << connect(receiver, &AbstractReceiver::iconChanged, this,
                           &ReceiverManager::updateIcon, Qt::QueuedConnection);
    connections << connect(receiver, &AbstractReceiver::searchStarted, this,
                           &ReceiverManager::updateConnectState, Qt::QueuedConnection);
    connections << connect(receiver, &AbstractReceiver::searchFinished, this,
                           &ReceiverManager::updateConnectState, Qt::QueuedConnection);
    connections << connect(receiver, &AbstractReceiver::deviceAdded, this,
                           &ReceiverManager::bindAdded, Qt::QueuedConnection);
    connections << connect(receiver, &AbstractReceiver::deviceRemoved, this,
                           &ReceiverManager::unbindRemoved, Qt::QueuedConnection);
    connections << connect(receiver, &AbstractReceiver::devicesCleared, this,
                           &ReceiverManager::updateDevices);

    StyleHelper::Link(this, [this] { updateIcon(); }, true);
    // Both calls end in updateHint. The first one still sees no buttons; the second sees the
    // finished rows, so its result is the one that stays.
    updateConnectState();
    updateDevices();
}

ReceiverManager::~ReceiverManager()
{
    // Cleared while the labels and buttons that the handlers touch still exist; the child widgets
    // go later, in the base class destructor.
    connections.clear();
}

QString ReceiverManager::VirtualListHint()
{
    // Both values go in through one arg call, so a percent sign inside the first cannot be taken
    // for the place of the second.
    return tr("No devices yet. Press the magnifier above, tick the demo device \"%1\" and "
              "press \"%2\".")
        .arg(QLatin1String(GeneratorReceiver::GeneratorName),
             QCoreApplication::translate("Generic", "Save"));
}

// Gives an empty text for a null receiver. A dongle receiver with three links reads as its type
// followed by "dongles: 3"; other receivers show their own title. The constructor and the
// titleChanged handler both use it, so the caption has one form.
QString ReceiverManager::Caption(AbstractReceiver* receiver)
{
    if (!receiver)
        return QString();
    // The dongles' title counts them ("Grid3x0"), which reads like the name of a model.
    if (auto* dongles = qobject_cast<Grid3x6Receiver*>(receiver))
        return tr("%1 dongles: %2")
            .arg(QLatin1String(Grid3x6Receiver::ReceiverType))
            .arg(dongles->links().size());
    return receiver->title();
}

AbstractReceiver* ReceiverManager::receiver() const
{
    return source.data();
}

void ReceiverManager::updateIcon()
{
    if (!source || !titleButton)
        return;
    // Asked anew on each call, as the receiver may change its icon. A receiver without one gets
    // the generic drawing, so the title button is never left with a null icon.
    QIcon icon = source->icon();
    if (icon.isNull())
        icon = StyleHelper::ColoredIcon(GenericReceiverIcon, QStringLiteral("#FFF"),
                                        QStringLiteral("#303030"));
    titleButton->setIcon(icon);
}

void ReceiverManager::updateConnectState()
{
    if (!source || !connectAll)
        return;
    // The start and the end of a search both arrive here, queued. Asking the receiver for its
    // present state, and not going by the signal, keeps a late call from showing an outdated one.
    const bool idle = !source->isSearching();
    connectAll->setEnabled(idle);
    connectAll->setToolTip(idle ? connectTips().connect : connectTips().searching);
    updateHint();
}

void ReceiverManager::updateDevices()
{
    // The member list is emptied before the buttons are disposed of, so nothing that runs
    // meanwhile finds a button on its way out. With the receiver gone the method stops after this
    // and the panel keeps no rows.
    const QList<AbstractDeviceButton*> old = deviceButtons;
    deviceButtons.clear();
    for (AbstractDeviceButton* button : old)
        UIHelper::DisposeLater(button);
    if (!source)
        return;
    const QStringList entries = source->autoConnectableDevices();
    for (const QString& entry : entries) {
        auto* button = new AbstractDeviceButton();
        // The entry is captured by value: the click reports the list entry as it was when the
        // button was made, even if the receiver's list has changed since.
        connect(button, &QPushButton::clicked, this, [this, entry] { emit deviceClicked(entry); },
                Qt::DirectConnection);
        button->setDeviceName(entry);
        deviceButtons.append(button);
        deviceLayout->addWidget(button);
        // A device that is already connected is bound right away, as no deviceAdded signal will
        // come for it. Entries without a device stay unbound, which updateHint treats as grey.
        if (AbstractDevice* device = source->findDevice(entry))
            button->setDevice(device);
    }
    // One row for the header plus one per entry: three entries give 4 * 32 = 128 pixels, an empty
    // list 32.
    setMinimumHeight(int(entries.size() + 1) * RowHeight);
    updateHint();
}

QString ReceiverManager::NotConnectedHint()
{
    // The quoted words use the same source text and context as the connect button's tip, so the
    // hint names the button in the words its tip shows.
    return tr("Grey devices are saved but not connected: press \"%1\" (the link button "
              "above) to connect them.")
        .arg(tr("Connect to devices"));
}

void ReceiverManager::updateHint()
{
    if (!source || !emptyHint)
        return;
    // A saved device that waits for the connect button says so; one being connected does not.
    bool waiting = false;
    for (AbstractDeviceButton* button : std::as_const(deviceButtons)) {
        const bool grey = !button->device();
        button->setToolTip(grey ? NotConnectedHint() : button->toolTip());
        waiting = waiting || grey;
    }
    // With two buttons of which one has no device, the hint shows while the receiver is idle and
    // hides during a search, when that device may be about to connect.
    waiting = waiting && !source->isSearching();
    // The empty list takes precedence and is reported during a search too. When neither case
    // holds, the old text stays in the label, which is then hidden.
    if (deviceButtons.isEmpty())
        emptyHint->setText(qobject_cast<GeneratorReceiver*>(source.data())
                               ? VirtualListHint()
                               : DeviceConnectionDialog::EmptyListHint());
    else if (waiting)
        emptyHint->setText(NotConnectedHint());
    emptyHint->setVisible(deviceButtons.isEmpty() || waiting);
}

AbstractDevice* ReceiverManager::DeviceNamed(AbstractReceiver* receiver, const QString& name)
{
    if (!receiver)
        return nullptr;
    for (AbstractDevice* device : receiver->devices()) {
        if (device && device->name() == name)
            return device;
    }
    // Reached only when no listed device bears exactly this name.
    return receiver->findDevice(name);
}

void ReceiverManager::bindAdded(const QString& name)
{
    // The signal was queued, so the device is looked up again by name; one that has gone in the
    // meantime gives null and leaves the buttons as they are.
    AbstractDevice* device = DeviceNamed(source, name);
    if (!device)
        return;
    for (AbstractDeviceButton* button : std::as_const(deviceButtons)) {
        // A button carries the whole list entry while the signal carries the device's name, so the
        // entry is reduced to its base name before comparing. Only the first match is bound.
        if (AbstractReceiver::BaseName(button->deviceName()) == name) {
            button->setDevice(device);
            break;
        }
    }
    updateHint();
}

void ReceiverManager::unbindRemoved(const QString& name)
{
    for (AbstractDeviceButton* button : std::as_const(deviceButtons)) {
        if (button->deviceName() == name) {
            // Only the binding goes. The button itself stays in its row until updateDevices
            // rebuilds the list.
            button->setDevice(nullptr);
            break;
        }
    }
    updateHint();
}

void ReceiverManager::searchDevices()
{
    if (!source || !ask(this, &ReceiverManager::onPromptSearch))
        return;
    // Modal to the window but not waited for: the click returns at once, and the panel
    // rebuilds its buttons when the dialog is done.
    auto* dialog = new DeviceConnectionDialog(source, this);
    // The finished signal comes after Save and after Cancel alike, so the rows are rebuilt from
    // the receiver's list whichever way the dialog closed.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // The dialog may still hear from the receiver; it goes with the next turn of the loop.
        dialog->deleteLater();
        updateDevices();
        updateConnectState();
    });
    // The queued search signals arrive only with a later turn of the event loop. This call shows
    // at once whether making the dialog has started a search.
    updateConnectState();
    dialog->open();
}

void ReceiverManager::reconnectDevices()
{
    // The receiver is tested first, so the owner is not asked about an action that could not run.
    if (source && ask(this, &ReceiverManager::onPromptReconnect))
        source->reconnect();
}

QMenu* ReceiverManager::buildMenu()
{
    if (!source)
        return nullptr;
    auto* menu = new QMenu();
    const QStringList entries = source->autoConnectableDevices();

    QAction* disconnectAll = menu->addAction(MediaHelper::icon(CloseConnectionIcon),
                                             QCoreApplication::translate("Generic",
                                                                         "Disconnect all"));
    // This entry depends on the devices connected now, the next two on the saved list: with saved
    // but unconnected devices only those two can be chosen.
    disconnectAll->setEnabled(!source->devices().isEmpty());
    connect(disconnectAll, &QAction::triggered, this, [this] {
        if (source && ask(this, &ReceiverManager::onPromptDisconnect))
            source->clearDevices();
    });

    QAction* reconnectAll = menu->addAction(
        MediaHelper::icon(ReconnectIcon), QCoreApplication::translate("Generic", "Reconnect all"));
    reconnectAll->setEnabled(!entries.isEmpty());
    connect(reconnectAll, &QAction::triggered, this, &ReceiverManager::reconnectDevices);

    QAction* clearList = menu->addAction(
        MediaHelper::iconColored(CloseConnectionIcon, QStringLiteral("#777")),
        QCoreApplication::translate("Generic", "Clear device list"));
    clearList->setEnabled(!entries.isEmpty());
    connect(clearList, &QAction::triggered, this, [this] {
        // Clearing the list uses the disconnect prompt, so an owner that refuses disconnecting
        // keeps its list as well. The receiver is tested again because it may be deleted while the
        // menu is open.
        if (source && ask(this, &ReceiverManager::onPromptDisconnect))
            source->setAutoConnectableDevices(QStringList(), true);
    });

    // A receiver that returns no dialog gets neither the separator nor the configuration entry. A
    // title the dialog brings along is kept; only an empty one is filled in.
    if (QDialog* dialog = source->settingsDialog()) {
        // The window says whose configuration it holds, in the title bar and to a screen
        // reader.
        if (dialog->windowTitle().isEmpty())
            dialog->setWindowTitle(QCoreApplication::translate("Generic", "Configuration")
                                   + QStringLiteral(" - ") + source->title());
        // An unused dialog goes with the menu; a used one after it has run.
        const QPointer<QDialog> configuration = dialog;
        connect(menu, &QObject::destroyed, dialog, &QObject::deleteLater);
        menu->addSeparator();
        QAction* configure = menu->addAction(
            StyleHelper::ColoredIcon(SettingsIcon, QStringLiteral("#FFF"),
                                     QStringLiteral("#303030")),
            QCoreApplication::translate("Generic", "Configuration"));
        connect(configure, &QAction::triggered, this, [this, configuration] {
            if (!configuration)
                return;
            // The receiver is switched off while its settings are being edited. exec runs its own
            // event loop, so the receiver is tested again before it is switched back on.
            if (source)
                source->setEnabled(false);
            configuration->exec();
            if (source)
                source->setEnabled(true);
            configuration->deleteLater();
        });
    }
    // The receiver's own entries come last, and the icons are turned on after them so that the
    // call covers the whole menu.
    source->fillMenu(menu);
    StyleHelper::ShowIconsInMenu(menu);
    return menu;
}

void ReceiverManager::showMenu()
{
    // exec returns once the menu has closed. The menu is destroyed on leaving, and its destroyed
    // signal takes an unused configuration dialog along.
    const std::unique_ptr<QMenu> menu(buildMenu());
    if (menu)
        menu->exec(QCursor::pos());
}
