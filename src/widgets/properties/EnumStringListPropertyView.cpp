/*
 * Offers the description's string list in a combo box and stores the choice as a row number or as
 * the string itself, depending on the property's type. The constructor picks the mode, fills the
 * list and selects the current entry before it connects, so building the editor writes nothing.
 * Later values arrive through metaValueChanged, which selects the row with signals blocked and
 * updates the default button.
 */
#include "widgets/properties/EnumStringListPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QListView>

EnumStringListPropertyView::EnumStringListPropertyView(AbstractMetaDescription* description,
                                                       QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    indexMode = description->typeName != QLatin1String("QString");
    comboBox = new QComboBox();
    adoptEditor(comboBox);
    comboBox->setView(new QListView(comboBox));

    const QList<QString>& entries = description->enums;
    int initial = -1;
    const QVariant value = description->getValue();
    if (indexMode) {
        bool ok = false;
        initial = value.toInt(&ok);
        // -1 means no choice and is kept. With three entries, 3 or -2 becomes -1 as well.
        if (!ok || initial >= entries.size() || initial < -1)
            initial = -1;
    } else {
        initial = entries.indexOf(value.toString());
    }
    // Rows are added in list order, so row i is entry i; both modes rely on that when they turn an
    // index into a value.
    for (int i = 0; i < entries.size(); ++i)
        comboBox->addItem(QCoreApplication::translate("Generic", entries[i].toLocal8Bit().constData()), i);
    comboBox->setCurrentIndex(initial);

    if (indexMode) {
        connect(comboBox, &QComboBox::currentIndexChanged, this,
                [this](int index) { this->description->setValue(QVariant(index)); });
    } else {
        // The entry itself is stored, not its translation, so the value stays
        // one of the entries whatever the interface language.
        connect(comboBox, &QComboBox::currentIndexChanged, this, [this](int index) {
            const QList<QString>& list = this->description->enums;
            // A cleared selection, index -1, writes nothing here, while index mode stores the -1.
            if (index >= 0 && index < list.size())
                this->description->setValue(QVariant(list[index]));
        });
    }
    editingLayout->insertWidget(0, comboBox, 0);
    metaValueChanged(description->getValue());
}

void EnumStringListPropertyView::metaValueChanged(QVariant value)
{
    if (indexMode) {
        const int index = value.toInt();
        // An index outside the rows leaves the selection as it was.
        if (comboBox && index >= -1 && index < comboBox->count()) {
            const QSignalBlocker blocker(comboBox);
            comboBox->setCurrentIndex(index);
        }
        if (description->hasDefault)
            setDefaultButtonChecked(index == description->defaultText.toInt());
        return;
    }
    const QString text = value.toString();
    if (comboBox) {
        const QSignalBlocker blocker(comboBox);
        // A text that is not in the list gives -1 and clears the selection.
        comboBox->setCurrentIndex(description->enums.indexOf(text));
    }
    if (description->hasDefault)
        setDefaultButtonChecked(text == description->defaultText);
}
