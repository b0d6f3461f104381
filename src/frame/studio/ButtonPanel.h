#pragma once

#include "widgets/layout/NRectangle.h"

#include <QList>

class QBoxLayout;

// A themed panel of buttons: a row when wider than 320 pixels, a column otherwise.
class ButtonPanel : public NRectangle
{
    Q_OBJECT
public:
    explicit ButtonPanel(QWidget* parent = nullptr);
    ButtonPanel(QList<QWidget*> buttons, QWidget* parent = nullptr);

    QBoxLayout* boxLayout() const { return box; }
    // While false the panel always stands as a column.
    void setHorizontalAllowed(bool value) { horizontalAllowed = value; }
    bool isHorizontalAllowed() const { return horizontalAllowed; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* box = nullptr;
    bool horizontalAllowed = true;
};
