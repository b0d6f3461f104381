#pragma once

#include "widgets/properties/BasePropertyView.h"

class QLineEdit;

// A line edit for text properties and every type without an editor of its own;
// "SpecialType" "Stretch" makes it fill the row, otherwise it is as wide as its text.
class StringPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    StringPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    void nullifyEditor() override;

protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QLineEdit> editor;
};
