#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

class QCloseEvent;
class QMouseEvent;

// A plain container that turns presses, double clicks and releases into signals, can be
// highlighted with a background colour and lets listeners veto its closing.
class ClickableWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool IsHighlighted READ getIsHighlighted WRITE setIsHighlighted
                   NOTIFY changedIsHighlighted)
public:
    static const QColor HighlightColor;

    explicit ClickableWidget(QWidget* parent = nullptr);

    bool getIsHighlighted() const { return highlighted; }
    void setIsHighlighted(bool value);

public slots:
    void highlight();
    void unhighlight();

signals:
    void changedIsHighlighted(bool value);
    void clicked(int clickCount);
    void clickedWithPos(int clickCount, QPoint pos);
    void doubleClicked();
    void released();
    void rightClicked();
    // A listener that sets cancel keeps the widget open.
    void closing(bool& cancel);
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool highlighted = false;
};
