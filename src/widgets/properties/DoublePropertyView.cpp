/*
 * Edits a floating-point number in a spin box with limits, prefix, suffix and optional suggested
 * values. Once the constructor has connected the box, its changes go straight to the description.
 * Values from the description come back through metaValueChanged, which leaves showing them to
 * NumberEntry and updates the reset button.
 */
#include "widgets/properties/DoublePropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "core/text/TextHelper.h"
#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"
#include "widgets/properties/NumberEntry.h"

#include <QHBoxLayout>

#include <cmath>

DoublePropertyView::DoublePropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    editor = new DoubleSpinBoxWithSuggestions();
    adoptEditor(editor);
    // A spin box rounds and clamps to the decimals and limits in force, so these come before the
    // value.
    configureDoubleBox(editor);
    editor->setValue(description->getValue().toDouble());
    if (!description->suffix.isEmpty())
        editor->setSuffix(translatedSuffixOrPrefix(description->suffix));
    if (!description->prefix.isEmpty())
        editor->setPrefix(translatedSuffixOrPrefix(description->prefix));
    const auto suggestions = description->extraInfo.constFind(QStringLiteral("Suggestions"));
    if (suggestions != description->extraInfo.constEnd()) {
        QList<double> values;
        // Pieces that are not numbers are dropped: "1, x, 2.5" gives 1 and 2.5.
        for (const QString& piece : TextHelper::splitAndTrim(*suggestions, QStringLiteral(","))) {
            bool ok = false;
            const double value = piece.toDouble(&ok);
            if (ok)
                values.append(value);
        }
        editor->setSuggestions(values);
    }
    connect(editor, &QDoubleSpinBox::valueChanged, this,
            [this](double value) { this->description->setValue(QVariant(value)); });
    editingLayout->insertWidget(0, editor, 0);
    metaValueChanged(description->getValue());
}

void DoublePropertyView::up()
{
    // stepUp() ends in the box's stepBy(1), so it follows the suggestions too.
    if (editor)
        editor->stepUp();
}

void DoublePropertyView::down()
{
    if (editor)
        editor->stepDown();
}

void DoublePropertyView::metaValueChanged(QVariant value)
{
    if (editor)
        NumberEntry::showValue(editor, value.toDouble());
    setDefaultButtonChecked(std::abs(value.toDouble() - description->defaultText.toDouble())
                            <= 0.00001);
}
