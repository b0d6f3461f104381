#pragma once

#include "widgets/properties/BasePropertyView.h"

class DoubleSpinBoxWithSuggestions;

// Spin box for floating-point properties with limits, precision and suggestions.
class DoublePropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    DoublePropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    void up() override;
    void down() override;

protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<DoubleSpinBoxWithSuggestions> editor;
};
