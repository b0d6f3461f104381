/*
 * Edits an integer property in a spin box set up from the description's limits, step, prefix and
 * suffix. Changes of the box go to the description, and values from the description come back
 * through NumberEntry, which shows them without a change signal.
 */
#include "widgets/properties/IntPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/IntSpinBox.h"
#include "widgets/properties/NumberEntry.h"

#include <QHBoxLayout>

#include <climits>

IntPropertyView::IntPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    editor = new IntSpinBox();
    adoptEditor(editor);
    // Limits come before the first value, which setValue would otherwise clamp. A missing limit
    // opens the whole int range, because a plain QSpinBox allows just 0 to 99.
    editor->setMinimum(description->hasMinimum ? int(description->minimum) : INT_MIN);
    editor->setMaximum(description->hasMaximum ? int(description->maximum) : INT_MAX);
    if (description->hasStep)
        editor->setSingleStep(int(description->step));
    if (!description->suffix.isEmpty())
        editor->setSuffix(translatedSuffixOrPrefix(description->suffix));
    if (!description->prefix.isEmpty())
        editor->setPrefix(translatedSuffixOrPrefix(description->prefix));
    connect(editor, &QSpinBox::valueChanged, this,
            [this](int value) { this->description->setValue(QVariant(value)); });
    editingLayout->insertWidget(0, editor, 0);
    metaValueChanged(description->getValue());
}

void IntPropertyView::up()
{
    // Without a declared step the call does nothing.
    if (editor && description->hasStep)
        editor->stepUp();
}

void IntPropertyView::down()
{
    if (editor && description->hasStep)
        editor->stepDown();
}

void IntPropertyView::metaValueChanged(QVariant value)
{
    if (editor)
        NumberEntry::showValue(editor, value.toInt());
    setDefaultButtonChecked(description->defaultText.toInt() == value.toInt());
}
