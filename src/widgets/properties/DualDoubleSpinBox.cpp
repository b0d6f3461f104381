/*
 * Edits a pair of numbers, stored as a point, a size or a range, in two boxes side by side. The
 * mode decides how read() takes the pair out of the variant and how write() packs it again. A
 * change in either box sends both numbers to the description, and a value from the description
 * comes in through metaValueChanged. In a range, keepApart() ties each box's limit to the other
 * box's value, so it has to run again when the pair changes.
 */
#include "widgets/properties/DualDoubleSpinBox.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/MetaDescription.h"
#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/properties/PropertyValueText.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPoint>
#include <QPointF>
#include <QSignalBlocker>
#include <QSize>

#include <algorithm>
#include <cmath>

DualDoubleSpinBox::DualDoubleSpinBox(AbstractMetaDescription* description, DualMode mode,
                                     QWidget* parent)
    : BasePropertyView(description, parent), mode(mode)
{
    if (!description)
        return;
    double x = 0;
    double y = 0;
    read(description->getValue(), mode, x, y);

    container = new QWidget();
    container->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);

    first = new DoubleSpinBoxWithSuggestions();
    second = new DoubleSpinBoxWithSuggestions();
    configureDoubleBox(first);
    configureDoubleBox(second);
    first->setValue(x);
    second->setValue(y);
    // The row's header names the pair; a screen reader names each box of it.
    const QString name = PropertyValueText::shownName(description) + QStringLiteral(": ");
    const bool range = mode == DualMode_Range;
    const bool size = mode == DualMode_Size;
    first->setAccessibleName(name + (range  ? tr("lower bound")
                                     : size ? tr("width")
                                            : QStringLiteral("X")));
    second->setAccessibleName(name + (range  ? tr("upper bound")
                                      : size ? tr("height")
                                             : QStringLiteral("Y")));
    // Needs both boxes filled, as it derives the limits from their values.
    keepApart();

    if (!description->prefix.isEmpty())
        layout->addWidget(new QLabel(translatedSuffixOrPrefix(description->prefix)), 0);
    layout->addWidget(first, 0);
    const bool dash = mode == DualMode_Size || mode == DualMode_Range;
    layout->addWidget(new QLabel(dash ? QStringLiteral("\u2014") : QStringLiteral(";")), 0);
    layout->addWidget(second, 0);
    if (!description->suffix.isEmpty())
        layout->addWidget(new QLabel(translatedSuffixOrPrefix(description->suffix)), 0);

    // Without a default that parses, defaultKnown stays false and metaValueChanged leaves the
    // reset button alone.
    if (description->hasDefault)
        defaultKnown = MetaDescription::parsePointOrSize(description->defaultText, firstDefault,
                                                         secondDefault);

    connect(first, &QDoubleSpinBox::valueChanged, this, [this] { write(); });
    connect(second, &QDoubleSpinBox::valueChanged, this, [this] { write(); });
    editingLayout->insertWidget(0, container, 0);
    metaValueChanged(description->getValue());
}

// A range travels as a QPointF, with the lower bound in x and the upper in y. A variant that does
// not convert gives 0 and 0 for points, but -1 and -1 for a size, the values of an invalid QSize.
void DualDoubleSpinBox::read(const QVariant& value, DualMode mode, double& x, double& y)
{
    switch (mode) {
    case DualMode_PointF:
    case DualMode_Range: {
        const QPointF p = value.toPointF();
        x = p.x();
        y = p.y();
        break;
    }
    case DualMode_Point: {
        const QPoint p = value.toPoint();
        x = p.x();
        y = p.y();
        break;
    }
    case DualMode_Size: {
        const QSize s = value.toSize();
        x = s.width();
        y = s.height();
        break;
    }
    }
}

// Reads the stored pair, not the boxes, so a range that write() turned down does not show up here.
void DualDoubleSpinBox::getValueD(double& x, double& y)
{
    read(description->getValue(), mode, x, y);
}

void DualDoubleSpinBox::write()
{
    if (!first || !second)
        return;
    const double a = first->value();
    const double b = second->value();
    // A band has width: each bound's field stops a step short of the other, so a bound
    // typed past it is refused with the reason and never saved.
    if (mode == DualMode_Range && a >= b)
        return;
    // The limits move before the pair is saved, so they already fit it when the description
    // reports the change.
    keepApart();
    switch (mode) {
    case DualMode_PointF:
    case DualMode_Range:
        description->setValue(QVariant(QPointF(a, b)));
        break;
    case DualMode_Point:
        // int() cuts toward zero: 2.9 is stored as 2.
        description->setValue(QVariant(QPoint(int(a), int(b))));
        break;
    case DualMode_Size:
        description->setValue(QVariant(QSize(int(a), int(b))));
        break;
    }
}

void DualDoubleSpinBox::keepApart()
{
    if (mode != DualMode_Range || !first || !second)
        return;
    // metaValueChanged opens the boxes with the same fallback limits; keep the two places alike.
    const double lowest = description->hasMinimum ? description->minimum : -2147483648.0;
    const double highest = description->hasMaximum ? description->maximum : 2147483647.0;
    // The smallest difference the boxes can show: 0.01 with two decimals.
    const double step = std::pow(10.0, -first->decimals());
    const double a = first->value();
    const double b = second->value();
    // A new limit can clamp the value and emit valueChanged, which would run write() from in here.
    const QSignalBlocker quietFirst(first);
    const QSignalBlocker quietSecond(second);
    if (a < b) {
        // With two decimals and a range of 2 to 5, the first box stops at 4.99 and the second
        // starts at 2.01. max and min keep these limits from leaving the property's own.
        first->setMaximum(std::max(lowest, b - step));
        second->setMinimum(std::min(highest, a + step));
    } else {
        // A band stored without width shows as stored until the user mends it.
        first->setMaximum(highest);
        second->setMinimum(lowest);
    }
}

// The container is not passed to adoptEditor, so the base versions of this method and
// nullifyEditor() would find no editor; both are overridden.
QWidget* DualDoubleSpinBox::getEditor()
{
    return container;
}

void DualDoubleSpinBox::nullifyEditor()
{
    // Disconnected first, so a box on its way out writes nothing. Losing its parent takes it off
    // the view at once, while the deletion waits for the event loop. The container and its labels
    // stay.
    for (QDoubleSpinBox* box : {second, first}) {
        if (!box)
            continue;
        disconnect(box, nullptr, this, nullptr);
        box->setParent(nullptr);
        box->deleteLater();
    }
    // Null pointers make write(), keepApart() and metaValueChanged pass over the boxes from now
    // on.
    first = nullptr;
    second = nullptr;
}

void DualDoubleSpinBox::metaValueChanged(QVariant value)
{
    double x = 0;
    double y = 0;
    read(value, mode, x, y);
    if (first && second) {
        if (mode == DualMode_Range) {
            // Wide open while the pair comes in; apart again once both show it.
            const QSignalBlocker quietFirst(first);
            const QSignalBlocker quietSecond(second);
            // If the boxes show 2 to 5 and 7 to 9 comes in, the old maximum of 4.99 would cut the
            // 7 down.
            first->setMaximum(description->hasMaximum ? description->maximum : 2147483647.0);
            second->setMinimum(description->hasMinimum ? description->minimum : -2147483648.0);
        }
        NumberEntry::showValue(first, x);
        NumberEntry::showValue(second, y);
        keepApart();
    }
    if (defaultKnown)
        setDefaultButtonChecked(x == firstDefault && y == secondDefault);
}
