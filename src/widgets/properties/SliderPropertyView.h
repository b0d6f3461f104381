#pragma once

#include "widgets/properties/BasePropertyView.h"

class DirectJumpSlider;
class QSpinBox;

// A slider with a spin box beside it for integer properties with known limits.
class SliderPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    SliderPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    DirectJumpSlider* getSlider() const { return slider; }
    QSpinBox* getSpinBox() const { return spinBox; }

    QWidget* getEditor() override;
    void nullifyEditor() override;

protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QWidget* container = nullptr;
    QSpinBox* spinBox = nullptr;
    DirectJumpSlider* slider = nullptr;
};
