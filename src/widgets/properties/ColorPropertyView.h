#pragma once

#include "widgets/properties/BasePropertyView.h"

#include <QPointer>
#include <QPushButton>

class QColorDialog;
class QLabel;

// A colour swatch with the colour code beside it; a click opens a colour dialog
// ("SpecialType" containing "Alpha" offers the alpha channel).
class ColorPropertyView : public BasePropertyView
{
    Q_OBJECT
public:
    ColorPropertyView(AbstractMetaDescription* description, QWidget* parent = nullptr);

    QPushButton* getSwatch() const { return swatch; }
    QLabel* getCodeLabel() const { return codeLabel; }
    QColorDialog* lastDialog() const;


public slots:
    void openDialog();

protected slots:
    void metaValueChanged(QVariant value) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QPushButton> swatch;
    QLabel* codeLabel = nullptr;
    QPointer<QColorDialog> dialog;
};
