/*
 * Shows one device as a flat button whose icon follows the connection state and whose tooltip
 * lists the device's details. The button starts without a device; setDeviceName() gives it a text
 * and disables it, and setDevice() binds a device, enables the button and connects the device's
 * signals to the two update slots. Both slots read the bound device afresh instead of relying on
 * signal arguments, so they can be called at any time, also with no device bound.
 */
#include "live/connection/AbstractDeviceButton.h"

#include "devices/AbstractDevice.h"
#include "widgets/factories/RichToolTip.h"
#include "widgets/media/MediaHelper.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The state icons are drawn in the toolkit's ink and shown in their state's colour;
// the media helper keeps each one once for the process.
QIcon stateIcon(AbstractDevice::ConnectionState state)
{
    switch (state) {
    case AbstractDevice::CONNECTED:
        return MediaHelper::iconColored(QStringLiteral(":/resources/icons/device_connected.svg"),
                                        QStringLiteral("#90be16"));
    case AbstractDevice::NOT_CONNECTED:
        return MediaHelper::iconColored(
            QStringLiteral(":/resources/icons/device_disconnected.svg"), QStringLiteral("#666"));
    case AbstractDevice::AWAITING_CONNECTION:
        return MediaHelper::iconColored(QStringLiteral(":/resources/icons/device_searching.svg"),
                                        QStringLiteral("#f8a007"));
    }
    // Reached only by a number outside the three states; manageConnection() takes the null icon as
    // a sign to leave the button as it is.
    return QIcon();
}

} // namespace

AbstractDeviceButton::AbstractDeviceButton(QWidget* parent)
    : QPushButton(parent), connections(QString())
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("text-align: left; padding: 6px;"));
    setIconSize(QSize(24, 24));
    setMinimumHeight(30);
    // No device is bound yet, so this sets the icon for NOT_CONNECTED and moves iconState off its
    // initial -1.
    manageConnection();
}

AbstractDeviceButton::~AbstractDeviceButton()
{
    connections.clear();
}

void AbstractDeviceButton::setDeviceName(const QString& value)
{
    name = value;
    setText(value);
    setEnabled(false);
}

QString AbstractDeviceButton::deviceName() const
{
    return bound ? bound->name() : name;
}

AbstractDevice* AbstractDeviceButton::device() const
{
    return bound.data();
}

void AbstractDeviceButton::setDevice(AbstractDevice* value)
{
    // The earlier connections go first; otherwise binding the same device again would run each
    // slot twice per signal.
    connections.clear();
    bound = value;
    setEnabled(value != nullptr);
    if (!value)
        return;
    // Kept so that deviceName() still has an answer after the device is unbound or deleted. The
    // button's text is not touched here.
    name = value->name();
    // Queued, so the slot runs from the event loop and shows the state the device has by then,
    // which may be newer than the one that raised the signal.
    connections << connect(value, &AbstractDevice::connectionStateChanged, this,
                           &AbstractDeviceButton::manageConnection, Qt::QueuedConnection);
    connections << connect(value, &AbstractDevice::batteryLevelUpdated, this,
                           &AbstractDeviceButton::updateTooltip);
    connections << connect(value, &AbstractDevice::deviceInfoChanged, this,
                           &AbstractDeviceButton::updateTooltip);
    // The signals tell only of later changes, so the present state and details are fetched once by
    // hand.
    manageConnection();
    updateTooltip();
}

void AbstractDeviceButton::manageConnection()
{
    const int state = bound ? int(bound->connectionState()) : int(AbstractDevice::NOT_CONNECTED);
    const QIcon icon = stateIcon(AbstractDevice::ConnectionState(state));
    if (icon.isNull())
        return;
    // Set only together with the icon, so shownState() keeps matching what is on screen.
    iconState = state;
    setIcon(icon);
}

void AbstractDeviceButton::updateTooltip()
{
    if (!bound) {
        RichToolTip::set(this, QString());
        return;
    }
    QStringList lines = {
        bound->name(),
        QCoreApplication::translate("Generic", "Model") + QStringLiteral(": ")
            + bound->deviceVersion(),
        QCoreApplication::translate("Generic", "Firmware") + QStringLiteral(": ")
            + bound->firmwareVersion(),
    };
    if (bound->hasBattery()) {
        lines.append(QCoreApplication::translate("Generic", "Battery") + QStringLiteral(": ")
                     + QString::number(bound->batteryLevel()) + QStringLiteral("%"));
    }
    // A name from the device is text, not markup.
    for (QString& line : lines)
        line = line.toHtmlEscaped();
    // Joined after the escaping, so the line breaks stay markup while the device's texts do not.
    RichToolTip::set(this, lines.join(QStringLiteral("<br>")));
}
