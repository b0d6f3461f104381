#pragma once

#include "widgets/properties/BasePropertyView.h"

class QComboBox;

// Chooses one entry of the description's string list. An int property stores
// the entry's index, a QString property the entry itself.
class EnumStringListPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    EnumStringListPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    bool isIndexMode() const { return indexMode; }


protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QComboBox> comboBox;
    bool indexMode = true;
};
