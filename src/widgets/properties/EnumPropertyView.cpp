/*
 * Fills a combo box with the keys of the description's enumeration and keeps box and description
 * in step. A choice goes to the description as the key's integer value, which each item carries as
 * its data. A value coming back through metaValueChanged selects the item with that data while the
 * box's signals are blocked, so it is not written a second time.
 */
#include "widgets/properties/EnumPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"
#include "widgets/theme/StyleHelper.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMetaEnum>

EnumPropertyView::EnumPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    const QMetaEnum enumeration = description->enumerator();
    editor = new QComboBox();
    adoptEditor(editor);
    bool ok = false;
    const int iconSize = classInfo(QStringLiteral("IconSize")).toInt(&ok, 10);
    if (ok)
        editor->setIconSize(QSize(iconSize, iconSize));
    for (int i = 0; i < enumeration.keyCount(); ++i) {
        const QString key = QString::fromLatin1(enumeration.key(i));
        const QString text = QCoreApplication::translate(enumeration.name(), enumeration.key(i));
        const QString iconPath = classInfo(QStringLiteral("Icon") + key);
        if (iconPath.isEmpty())
            editor->addItem(text, enumeration.value(i));
        else
            editor->addItem(StyleHelper::ColoredIcon(iconPath, QStringLiteral("#FFF"),
                                                     QStringLiteral("#303030")),
                            text, enumeration.value(i));
    }
    // Set before the connection below, so nothing is written. The last key stays selected when the
    // description's value matches none; without keys the index is -1.
    editor->setCurrentIndex(editor->count() - 1);
    connect(editor, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            this->description->setValue(editor->itemData(index));
    });
    editingLayout->insertWidget(0, editor, 0);
    metaValueChanged(description->getValue());
}

void EnumPropertyView::metaValueChanged(QVariant value)
{
    const int number = value.toInt();
    if (editor) {
        // The search goes by value, not by row, so keys may have gaps or negative values.
        const int index = editor->findData(number);
        if (index >= 0) {
            const QSignalBlocker blocker(editor);
            editor->setCurrentIndex(index);
        }
    }
    const QMetaEnum enumeration = description->enumerator();
    bool ok = false;
    const int defaultValue =
        enumeration.keyToValue(description->defaultText.toLatin1().constData(), &ok);
    // A failed lookup returns -1, which could also be a real key's value, so ok has to be tested
    // too.
    setDefaultButtonChecked(ok && defaultValue == number);
}
