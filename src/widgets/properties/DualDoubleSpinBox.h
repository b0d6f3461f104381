#pragma once

#include "widgets/properties/BasePropertyView.h"

class QDoubleSpinBox;

// Two number boxes for a point, a size or a range (a point read as first and second).
class DualDoubleSpinBox : public BasePropertyView
{
    Q_OBJECT
public:
    enum DualMode { DualMode_Size = 0, DualMode_Point = 1, DualMode_PointF = 2, DualMode_Range = 3 };
    Q_ENUM(DualMode)

    DualDoubleSpinBox(AbstractMetaDescription* description, DualMode mode,
                      QWidget* parent = nullptr);

    DualMode getMode() const { return mode; }
    QDoubleSpinBox* firstBox() const { return first; }
    QDoubleSpinBox* secondBox() const { return second; }

    QWidget* getEditor() override;
    void nullifyEditor() override;

protected slots:
    void metaValueChanged(QVariant value) override;

protected:
    Q_INVOKABLE void getValueD(double& x, double& y);

private:
    static void read(const QVariant& value, DualMode mode, double& x, double& y);
    void write();
    // In a range, each bound's field stops a step short of the other bound.
    void keepApart();

    QDoubleSpinBox* first = nullptr;
    QDoubleSpinBox* second = nullptr;
    DualMode mode = DualMode_PointF;
    double firstDefault = 0;
    double secondDefault = 0;
    bool defaultKnown = false;
    QWidget* container = nullptr;
};
