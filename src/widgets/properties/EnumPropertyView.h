#pragma once

#include "widgets/properties/BasePropertyView.h"

class QComboBox;

// A combo box of the keys of an enumeration property, translated in the
// enumeration's own context, optionally with an icon per key.
class EnumPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    EnumPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);


protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QComboBox> editor;
};
