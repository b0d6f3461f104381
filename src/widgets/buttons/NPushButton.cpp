/*
 * Makes push buttons announce their own changes of state. The constructors all end in init, which
 * registers the button with CursorHelper; the event handlers then turn hover, show, hide and
 * double clicks into signals. The two static factories return plain QPushButtons with icons from
 * StyleHelper, so those have none of these signals and do not follow CursorHelper's switch.
 */
#include "widgets/buttons/NPushButton.h"

#include "widgets/buttons/CursorHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QLabel>
#include <QVBoxLayout>

NPushButton::NPushButton(QWidget* parent) : QPushButton(parent)
{
    init();
}

NPushButton::NPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    init();
}

NPushButton::NPushButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent)
{
    init();
}

NPushButton::NPushButton(const QIcon& icon, const QString& text, const QString& name,
                         QWidget* parent)
    : QPushButton(icon, text, parent)
{
    if (!name.isEmpty())
        setObjectName(name);
    init();
}

void NPushButton::init()
{
    CursorHelper::setCursor(this, Qt::PointingHandCursor);
}

// Does nothing when already enabled, so the signals mark a change. They come from here and from
// disable; a direct setEnabled call emits neither.
void NPushButton::enable()
{
    if (isEnabled())
        return;
    setEnabled(true);
    emit enabled();
    emit enabledStateChanged(true);
}

void NPushButton::disable()
{
    if (!isEnabled())
        return;
    setEnabled(false);
    emit disabled();
    emit enabledStateChanged(false);
}

void NPushButton::setEnabledState(bool enabled)
{
    if (enabled)
        enable();
    else
        disable();
}

void NPushButton::mouseDoubleClickEvent(QMouseEvent*)
{
    // Not handed on: the second press of a double click must not click again.
    emit doubleClicked();
}

void NPushButton::enterEvent(QEnterEvent* event)
{
    // Stored before the signals go out, so a slot that asks isHovered already gets the new state.
    hovered = true;
    emit mouseHover();
    emit mouseHoverChanged(true);
    QPushButton::enterEvent(event);
}

void NPushButton::leaveEvent(QEvent* event)
{
    hovered = false;
    emit mouseLeft();
    emit mouseHoverChanged(false);
    QPushButton::leaveEvent(event);
}

void NPushButton::showEvent(QShowEvent* event)
{
    QPushButton::showEvent(event);
    emit onShown();
    emit onVisibleChanged(true);
}

void NPushButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    emit onHidden();
    emit onVisibleChanged(false);
}

QPushButton* NPushButton::ToggleButton(QString uncheckedIcon, QString checkedIcon, bool flat)
{
    auto* button = new QPushButton();
    button->setCursor(Qt::PointingHandCursor);
    button->setCheckable(true);
    button->setFlat(flat);
    // Holds the paths by value because it runs long after this call has returned.
    auto update = [button, uncheckedIcon, checkedIcon]() {
        const QString& path = button->isChecked() ? checkedIcon : uncheckedIcon;
        button->setIcon(StyleHelper::ColoredIcon(path, QStringLiteral("#FFF"),
                                                 QStringLiteral("#303030")));
    };
    // Run once by hand: toggled comes only with a change, and the button would otherwise start
    // without an icon.
    update();
    QObject::connect(button, &QPushButton::toggled, button, update);
    return button;
}

QPushButton* NPushButton::DoubleIconButton(QString icon, QString overlayIcon, QSize size)
{
    auto* button = new QPushButton();
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(size);
    button->setContentsMargins(0, 0, 0, 0);
    StyleHelper::SetButtonIcon(button, icon, QStringLiteral("#FFF"));
    // The button owns the layout, and addWidget makes the label its child, so both are deleted
    // with the button.
    auto* layout = new QVBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* overlay = new QLabel();
    overlay->setFixedSize(size);
    layout->addWidget(overlay, 0);
    StyleHelper::SetLabelIcon(overlay, overlayIcon, QStringLiteral("#FFF"));
    return button;
}
