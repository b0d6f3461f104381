#pragma once

#include <QColor>
#include <QWidget>

class QMouseEvent;

// An on/off switch painted as a rounded track and a round knob; when themed its two
// colours follow the theme.
class RoundToggle : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isChecked READ getIsChecked WRITE setIsChecked NOTIFY isCheckedChanged)
    Q_PROPERTY(QColor untoggledColor READ getUntoggledColor WRITE setUntoggledColor
                   NOTIFY untoggledColorChanged)
    Q_PROPERTY(QColor toggledColor READ getToggledColor WRITE setToggledColor
                   NOTIFY toggledColorChanged)
public:
    explicit RoundToggle(QWidget* parent = nullptr, bool themed = true);

    bool getIsChecked() const { return checked; }
    QColor getUntoggledColor() const { return untoggledColor; }
    QColor getToggledColor() const { return toggledColor; }
    // These take effect at the next repaint.
    void setUntoggledColor(QColor color);
    void setToggledColor(QColor color);
    void setChecked(bool value) { setIsChecked(value); }

public slots:
    void setIsChecked(bool value);

signals:
    void isCheckedChanged(bool value);
    void clicked();
    void untoggledColorChanged(QColor value);
    void toggledColorChanged(QColor value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool checked = false;
    QColor untoggledColor = QColor(0x77, 0x77, 0x77);
    QColor toggledColor = QColor(0x00, 0xCC, 0xFF);
};
