#include "widgets/properties/DualDoubleSpinBox.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/settings/MetaDescription.h"
#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"
#include "widgets/properties/PropertyValueText.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPoint>
#include <QPointF>
#include <QSize>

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
    if (mode == DualMode_Range)
        second->setMinimum(first->value());

    if (!description->prefix.isEmpty())
        layout->addWidget(new QLabel(translatedSuffixOrPrefix(description->prefix)), 0);
    layout->addWidget(first, 0);
    const bool dash = mode == DualMode_Size || mode == DualMode_Range;
    layout->addWidget(new QLabel(dash ? QStringLiteral("\u2014") : QStringLiteral(";")), 0);
    layout->addWidget(second, 0);
    if (!description->suffix.isEmpty())
        layout->addWidget(new QLabel(translatedSuffixOrPrefix(description->suffix)), 0);

    if (description->hasDefault)
        defaultKnown = MetaDescription::parsePointOrSize(description->defaultText, firstDefault,
                                                         secondDefault);

    connect(first, &QDoubleSpinBox::valueChanged, this, [this] { write(); });
    connect(second, &QDoubleSpinBox::valueChanged, this, [this] { write(); });
    editingLayout->insertWidget(0, container, 0);
    metaValueChanged(description->getValue());
}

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
    if (mode == DualMode_Range) {
        // Raising the minimum moves the second box up by itself; its own change writes the pair.
        second->setMinimum(a);
        if (a > b)
            return;
    }
    switch (mode) {
    case DualMode_PointF:
    case DualMode_Range:
        description->setValue(QVariant(QPointF(a, b)));
        break;
    case DualMode_Point:
        description->setValue(QVariant(QPoint(int(a), int(b))));
        break;
    case DualMode_Size:
        description->setValue(QVariant(QSize(int(a), int(b))));
        break;
    }
}

QWidget* DualDoubleSpinBox::getEditor()
{
    return container;
}

void DualDoubleSpinBox::nullifyEditor()
{
    for (QDoubleSpinBox* box : {second, first}) {
        if (!box)
            continue;
        disconnect(box, nullptr, this, nullptr);
        box->setParent(nullptr);
        box->deleteLater();
    }
    first = nullptr;
    second = nullptr;
}

void DualDoubleSpinBox::metaValueChanged(QVariant value)
{
    double x = 0;
    double y = 0;
    read(value, mode, x, y);
    if (first && second) {
        const QSignalBlocker blockFirst(first);
        const QSignalBlocker blockSecond(second);
        if (mode == DualMode_Range)
            second->setMinimum(qMin(x, second->minimum()));
        first->setValue(x);
        second->setValue(y);
        if (mode == DualMode_Range)
            second->setMinimum(first->value());
    }
    if (defaultKnown)
        setDefaultButtonChecked(x == firstDefault && y == secondDefault);
}
