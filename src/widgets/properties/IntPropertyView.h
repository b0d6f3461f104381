#pragma once

#include "widgets/properties/BasePropertyView.h"

class QSpinBox;

// Spin box for integer properties, limited by "Minimum" and "Maximum".
class IntPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    IntPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    void up() override;
    void down() override;

protected slots:
    void metaValueChanged(QVariant value) override;

private:
    QPointer<QSpinBox> editor;
};
