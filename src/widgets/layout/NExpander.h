#pragma once

#include "widgets/layout/NRectangle.h"

#include <QString>

class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// A framed section with a clickable header (text, chevron, optional extra
// widgets) that shows or hides its content area. It starts expanded.
class NExpander : public NRectangle
{
    Q_OBJECT
public:
    explicit NExpander(QString header = QString(), QColor background = Qt::white,
                       QColor headerBackground = QColor(0xCC, 0xCC, 0xCC),
                       QWidget* parent = nullptr);

    bool isExpanded() const { return expandedFlag; }
    void setHeader(QString text);
    void setHeaderBackgroundColor(QColor color);
    void setHeaderStyle(QColor background, QColor border, float borderWidth);
    void setHeaderTextColor(QColor color);
    // The whole header stays clickable around the widget.
    void setHeaderWidget(QWidget* widget);
    void setExtraWidget(QWidget* widget);
    void setHeaderContentMargins(int margin);
    void setHeaderContentMargins(int left, int top, int right, int bottom);
    void setInnerContentMargins(int margin);
    void setInnerContentMargins(int left, int top, int right, int bottom);
    void setInnerWidget(QWidget* widget);

    QPushButton* headerButton() const { return button; }
    QWidget* innerWidget() const { return inner; }
    NRectangle* headerRectangle() const { return headerRect; }

signals:
    void expanded();
    void collapsed();
    void changedState(bool expanded);

public slots:
    void expand();
    void collapse();
    // Emits its signals even when the state does not change.
    void changeState(bool isExpanded);

private:
    bool expandedFlag = false;
    QWidget* inner = nullptr;
    QPushButton* button = nullptr;
    QVBoxLayout* mainLayout = nullptr;
    QHBoxLayout* headerLayout = nullptr;
    QGridLayout* innerGrid = nullptr;
    NRectangle* headerRect = nullptr;
};
