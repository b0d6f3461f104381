/*
 * Builds the small bars beside plots in which the user sets a scale, with an optional button that
 * locks or hides it. The settings object holds the state: a click writes a key there,
 * propertyChanged comes back, and the handlers then emit the scale signals or show and hide
 * fields. No scale is kept in the widget, so each read asks the settings. Without settings the
 * bars are empty and both scales read as 1.
 */
#include "display/controls/SignalScaleWidget.h"

#include "core/settings/AbstractSettings.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/theme/StyleHelper.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QPushButton>
#include <QVariant>

#include <algorithm>

namespace {

const char* const ShowAccDataKey = "ShowAccData";

float scaleValue(const AbstractSettings* settings, const QString& key)
{
    if (!settings)
        return 1;
    // getValue is not const, hence the cast; it is used here only to read.
    const QVariant value = const_cast<AbstractSettings*>(settings)->getValue(key, QVariant());
    bool ok = false;
    const float scale = value.toFloat(&ok);
    // A missing key or a text that is no number gives 1. A stored 0 is passed on as it is, so
    // callers that divide have to reckon with it.
    return value.isValid() && ok ? scale : 1.0f;
}

// A missing key gives an invalid variant, which converts to false, the same answer as for null
// settings.
bool flagValue(AbstractSettings* settings, const QString& key)
{
    return settings && settings->getValue(key, QVariant()).toBool();
}

// Page Up and Page Down page the signals beside the bar. A scale field would take them as
// ten steps at once, and two stray presses would leave the smallest scale stored; the
// keys go on to the page instead, as if the field had not been there.
class PageKeysPassOn : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The release is passed on like the press, so the page gets both halves of a keystroke.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) {
                // Ignored and filtered: the application hands the key to the parents.
                key->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

SignalScaleWidget::SignalScaleWidget(AbstractSettings* settings, QString xKey, QString yKey,
                                     QWidget* parent)
    : QWidget(parent), horizontalKey(QStringLiteral("VisualXSeconds")),
      verticalKey(QStringLiteral("VisualYScale"))
{
    setContentsMargins(0, 0, 0, 0);
    // Leaves the bar without fields or layout, and the scales keep their default keys.
    // createWithLock recognises this case by the absent layout.
    if (!settings)
        return;
    this->settings = settings;
    horizontalKey = xKey;
    verticalKey = yKey;
    // An empty key leaves that field out, so a bar can offer one direction only.
    if (!horizontalKey.isEmpty()) {
        horizontal = propertyRow(settings, horizontalKey,
                                 QStringLiteral(":/resources/icons/arrow-left-right.svg"),
                                 QCoreApplication::translate("Generic", "Horizontal scale"));
        horizontal->setContentsMargins(0, 0, 0, 0);
    }
    if (!verticalKey.isEmpty()) {
        vertical = propertyRow(settings, verticalKey,
                               QStringLiteral(":/resources/icons/arrow-up-down.svg"),
                               QCoreApplication::translate("Generic", "Vertical scale"));
        vertical->setContentsMargins(0, 0, 0, 0);
    }
    // Direct, so the scale signals have gone out before the emit of propertyChanged returns, in
    // the thread that changed the setting.
    connections << connect(settings, &AbstractSettings::propertyChanged, this,
                           &SignalScaleWidget::settingChanged, Qt::DirectConnection);
    barLayout = new QHBoxLayout(this);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->setSpacing(0);
    if (horizontal)
        barLayout->addWidget(horizontal);
    if (vertical)
        barLayout->addWidget(vertical);
}

float SignalScaleWidget::xScale() const
{
    return scaleValue(settings, horizontalKey);
}

float SignalScaleWidget::yScale() const
{
    return scaleValue(settings, verticalKey);
}

void SignalScaleWidget::settingChanged(QString name)
{
    // The name only selects the signal; the value is read back from the settings. Names other than
    // the two keys are ignored.
    if (name == horizontalKey)
        emit xscaleChanged(xScale());
    else if (name == verticalKey)
        emit yscaleChanged(yScale());
}

QPushButton* SignalScaleWidget::lockButton(QString checkedIcon, QString uncheckedIcon,
                                           AbstractSettings* settings, QString key,
                                           QSize iconSize, QSize buttonSize,
                                           QString uncheckedTip, QString checkedTip)
{
    // Made without a parent; adding it to a bar's layout gives it one, and with that an owner.
    auto* button = new QPushButton();
    button->setFlat(true);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(iconSize);
    button->setFixedSize(buttonSize);
    // Captures the strings by value, because it runs long after this call has returned.
    auto restyle = [button, checkedIcon, uncheckedIcon, checkedTip, uncheckedTip] {
        const bool checked = button->isChecked();
        button->setIcon(StyleHelper::ColoredIcon(checked ? checkedIcon : uncheckedIcon,
                                                 QStringLiteral("#FFF"),
                                                 QStringLiteral("#303030")));
        QString tip = checked ? checkedTip : uncheckedTip;
        // Each state falls back on its own to the text about the vertical scale lock.
        if (tip.isEmpty()) {
            tip = checked ? QCoreApplication::translate(
                      "Generic", "Press to unlock vertical scale for all graphics (individual scale)")
                          : QCoreApplication::translate(
                              "Generic", "Press to lock vertical scale for all graphics");
        }
        button->setToolTip(tip);
    };
    // toggled comes for setChecked as well as for clicks, so the icon also follows a change made
    // through the settings.
    QObject::connect(button, &QPushButton::toggled, button, restyle);
    StyleHelper::Link(button, restyle, true);
    if (settings) {
        // clicked does not come for setChecked, so a button updated from the settings does not
        // write its value back. With settings as the context, the connection ends when they are
        // destroyed.
        QObject::connect(button, &QPushButton::clicked, settings, [settings, key](bool checked) {
            settings->setValue(key, QVariant(checked));
        });
    }
    return button;
}

SignalScaleWidget* SignalScaleWidget::createWithLock(AbstractSettings* settings, QString lockKey,
                                                     QString xKey, QString yKey,
                                                     QWidget* parent)
{
    auto* widget = new SignalScaleWidget(settings, xKey, yKey, parent);
    widget->lockingKey = lockKey;
    // Without settings there is nothing to lock and no layout to hold the button.
    if (!widget->barLayout)
        return widget;
    widget->lock = lockButton(QStringLiteral(":/resources/icons/arrow-up-down-lock.svg"),
                              QStringLiteral(":/resources/icons/arrow-up-down-unlock.svg"),
                              settings, lockKey, QSize(16, 16), QSize(24, 24));
    // With both fields the order becomes horizontal, gap, lock, vertical: the gap goes in at 1,
    // the button at 2, and the vertical field moves to 3.
    widget->barLayout->insertSpacing(1, 10);
    widget->barLayout->insertWidget(2, widget->lock, 0);
    widget->barLayout->setSpacing(0);
    // The cast gives null when there is no vertical field, and the step is skipped.
    if (auto* row = qobject_cast<PropertyListControl*>(widget->vertical))
        row->showHeaders(false);
    // Bound to the widget as context, so the captured pointer is not used after the widget has
    // gone.
    widget->connections << connect(settings, &AbstractSettings::propertyChanged, widget,
                                   [widget](const QString& name) {
                                       if (name == widget->lockingKey)
                                           widget->syncLock();
                                   });
    // propertyChanged tells only of later changes, so the stored state is fetched once here.
    widget->syncLock();
    return widget;
}

void SignalScaleWidget::syncLock()
{
    // The common vertical field shows only while the lock is on. A key never stored counts as
    // unlocked.
    const bool locked = flagValue(settings, lockingKey);
    if (vertical)
        vertical->setVisible(locked);
    if (lock)
        lock->setChecked(locked);
}

QWidget* SignalScaleWidget::createAccScale(AbstractSettings* settings, QString key,
                                           bool withVisibilityButton, QWidget* parent)
{
    auto* container = new QWidget(parent);
    container->setContentsMargins(0, 0, 0, 0);
    // Callers still get a widget they can place, just an empty one.
    if (!settings)
        return container;
    // The tip belongs to the icon, so with no icon path it is not shown.
    PropertyListControl* row = propertyRow(settings, key, QString(),
                                           QCoreApplication::translate("Generic", "Vertical scale"));
    row->showHeaders(false);
    QPushButton* button = nullptr;
    if (withVisibilityButton) {
        button = lockButton(QStringLiteral(":/resources/icons/acc-visible.svg"),
                            QStringLiteral(":/resources/icons/acc-invisible.svg"), settings,
                            QString::fromLatin1(ShowAccDataKey), QSize(16, 16), QSize(24, 24));
        // Undoes the flat look that lockButton gives, for this button only.
        button->setFlat(false);
    }
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (button)
        layout->addWidget(button);
    // The stretch of 100 against the button's 0 gives the spare width to the field.
    layout->addWidget(row, 100);
    // The field and button captured here are children of the container, which is also the context,
    // so they live as long as the connection.
    connect(settings, &AbstractSettings::propertyChanged, container,
            [settings, row, button](const QString& name) {
                if (name == QLatin1String(ShowAccDataKey))
                    syncAccVisibility(settings, row, button);
            });
    syncAccVisibility(settings, row, button);
    return container;
}

void SignalScaleWidget::syncAccVisibility(AbstractSettings* settings, QWidget* row,
                                          QPushButton* button)
{
    const bool visible = flagValue(settings, QString::fromLatin1(ShowAccDataKey));
    // Only the field is hidden; the button stays in view to bring it back.
    row->setVisible(visible);
    if (button)
        button->setChecked(visible);
}

void SignalScaleWidget::fitToText(QAbstractSpinBox* editor)
{
    // A spin box asks for the room of its widest possible value, which pushes the bar
    // of a narrow page into scrolling and cuts the value shown; the value in hand with
    // a digit to spare is enough.
    const auto fit = [editor] {
        // Filled from the editor so that the style adds the room of its own frame and arrows to
        // the text size.
        QStyleOptionSpinBox option;
        option.initFrom(editor);
        option.buttonSymbols = editor->buttonSymbols();
        option.frame = editor->hasFrame();
        const QFontMetrics metrics(editor->font());
        // For "250.0" the width of "250.00" is measured, plus 6 pixels.
        const QSize text(metrics.horizontalAdvance(editor->text() + QLatin1Char('0')) + 6,
                         metrics.height());
        const QSize needed =
            editor->style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, editor);
        // Never below the minimum hint, and only a maximum, so the layout may still make the field
        // narrower.
        editor->setMaximumWidth(std::max(needed.width(), editor->minimumSizeHint().width()));
    };
    fit();
    connect(editor, &QAbstractSpinBox::editingFinished, editor, fit);
    // QAbstractSpinBox has no valueChanged of its own, so the concrete type is needed to follow
    // each step; other editors are fitted again only when editing ends.
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor))
        connect(spin, &QDoubleSpinBox::valueChanged, editor, fit);
    else if (auto* whole = qobject_cast<QSpinBox*>(editor))
        connect(whole, &QSpinBox::valueChanged, editor, fit);
}

PropertyListControl* SignalScaleWidget::propertyRow(AbstractSettings* settings, QString key,
                                                    QString iconPath, QString toolTip)
{
    auto* control = new PropertyListControl(settings, key, PropertyListControl::ViewSingleProperty);
    // A scale field beside plots takes the keyboard only when the user picks it: shown with
    // its page, it would take keys meant for the plots.
    control->setAutoFocus(false);
    if (!iconPath.isEmpty()) {
        auto* icon = new IconWidget(iconPath, QStringLiteral("#888"), QSize(), QString());
        icon->setFixedSize(24, 16);
        icon->setToolTip(toolTip);
        // A refused icon has no parent to delete it, so it is deleted here.
        if (!control->substituteHeader(key, icon))
            delete icon;
    }
    control->setMinimumSize(0, 0);
    control->setContentsMargins(8, 0, 0, 0);
    control->setMinimumHeight(30);
    // Reaches the editors that exist at this point, so it has to follow the control's
    // construction. Each filter is a child of its editor and goes with it.
    for (QAbstractSpinBox* editor : control->findChildren<QAbstractSpinBox*>()) {
        fitToText(editor);
        editor->installEventFilter(new PageKeysPassOn(editor));
    }
    return control;
}
