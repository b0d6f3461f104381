/*
 * Shows a bool property as a check box and writes the user's clicks to the description. The
 * constructor ends with one run of metaValueChanged, so the box and the reset button match the
 * stored value from the start.
 */
#include "widgets/properties/BoolPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/properties/PropertyValueText.h"

#include <QCheckBox>
#include <QHBoxLayout>

BoolPropertyView::BoolPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    editor = new QCheckBox();
    adoptEditor(editor, true);
    // clicked comes only from the user, so showing a value never writes it back.
    connect(editor, &QCheckBox::clicked, this,
            [this](bool checked) { this->description->setValue(QVariant(checked)); });
    editingLayout->insertWidget(0, editor, 0);
    metaValueChanged(description->getValue());
}

void BoolPropertyView::metaValueChanged(QVariant value)
{
    if (editor)
        editor->setChecked(value.toBool());
    // Compared as text, since the default is kept as text; this still runs once the editor is
    // gone.
    setDefaultButtonChecked(PropertyValueText::fromVariant(value) == description->defaultText);
}
