/*
 * Edits a whole number with a slider and a spin box side by side. The two are not connected to
 * each other: both write to the description, and metaValueChanged puts a value into both. The same
 * method sets the state of the default button.
 */
#include "widgets/properties/SliderPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "widgets/properties/IntSpinBox.h"
#include "widgets/properties/PropertyValueText.h"
#include "widgets/properties/NumberEntry.h"

#include <QHBoxLayout>
#include <QSpinBox>

SliderPropertyView::SliderPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    container = new QWidget();
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    slider = new DirectJumpSlider();
    spinBox = new IntSpinBox();

    // A slider needs a range; without limits it offers 0..100 in steps of 1.
    const int minimum = description->hasMinimum ? int(description->minimum) : 0;
    const int maximum = description->hasMaximum ? int(description->maximum) : 100;
    const int step = description->hasStep ? int(description->step) : 1;
    slider->setRange(minimum, maximum);
    slider->setSingleStep(step);
    spinBox->setRange(minimum, maximum);
    spinBox->setSingleStep(step);
    spinBox->setSuffix(translatedSuffixOrPrefix(description->suffix));
    spinBox->setPrefix(translatedSuffixOrPrefix(description->prefix));

    slider->setAccessibleName(PropertyValueText::shownName(description));
    spinBox->setAccessibleName(PropertyValueText::shownName(description));
    layout->addWidget(slider, 0);
    layout->addWidget(spinBox, 100, Qt::AlignLeft);
    // Connected after the ranges are set, because setRange can move the current value and emit; a
    // minimum of 5 would otherwise write 5 to the description during construction.
    auto writeValue = [this](int value) { this->description->setValue(QVariant(value)); };
    connect(slider, &QSlider::valueChanged, this, writeValue);
    connect(spinBox, &QSpinBox::valueChanged, this, writeValue);
    editingLayout->insertWidget(0, container, 0);
    // Comes after setRange, since a slider cuts a value to the range it has at that moment.
    metaValueChanged(description->getValue());
}

QWidget* SliderPropertyView::getEditor()
{
    return container;
}

void SliderPropertyView::nullifyEditor()
{
    if (!container)
        return;
    // Signals are cut before the widgets go, and the pointers are cleared so that metaValueChanged
    // then updates just the default button. A second call returns at the null container.
    disconnect(slider, nullptr, this, nullptr);
    disconnect(spinBox, nullptr, this, nullptr);
    removeEditorWidget(container);
    container = nullptr;
    slider = nullptr;
    spinBox = nullptr;
}

void SliderPropertyView::metaValueChanged(QVariant value)
{
    if (slider && spinBox) {
        // Without the blocker the slider would write its own value back: 150 on a 0..100 slider
        // would change the property to 100.
        const QSignalBlocker blockSlider(slider);
        slider->setValue(value.toInt());
        NumberEntry::showValue(spinBox, value.toInt());
    }
    // Compares the value passed in and not the slider's, which may have been cut to the range.
    setDefaultButtonChecked(PropertyValueText::fromVariant(value) == description->defaultText);
}
