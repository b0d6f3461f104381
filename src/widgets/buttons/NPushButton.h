#pragma once

#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QString>

class QEnterEvent;

// The toolkit's push button: pointing-hand cursor, and signals for hover,
// enabled state, double clicks and visibility.
class NPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit NPushButton(QWidget* parent = nullptr);
    explicit NPushButton(const QString& text, QWidget* parent = nullptr);
    NPushButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);
    NPushButton(const QIcon& icon, const QString& text, const QString& name,
                QWidget* parent = nullptr);

    bool isHovered() const { return hovered; }

    // A checkable button whose icon shows the checked state; the caller owns it.
    static QPushButton* ToggleButton(QString uncheckedIcon, QString checkedIcon, bool flat);
    // A button with a second icon laid over its face; the caller owns it.
    static QPushButton* DoubleIconButton(QString icon, QString overlayIcon, QSize size);

signals:
    void mouseHover();
    void mouseLeft();
    void mouseHoverChanged(bool hovered);
    void disabled();
    void enabled();
    void enabledStateChanged(bool enabled);
    void doubleClicked();
    void onHidden();
    void onShown();
    void onVisibleChanged(bool visible);

public slots:
    void enable();
    void disable();
    void setEnabledState(bool enabled);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void init();

    bool hovered = false;
};
