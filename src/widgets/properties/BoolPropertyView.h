#pragma once

#include "widgets/properties/BasePropertyView.h"

class QCheckBox;

// A check box without text for bool properties.
class BoolPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    BoolPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);


protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QCheckBox> editor;
};
