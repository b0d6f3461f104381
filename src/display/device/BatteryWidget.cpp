/*
 * Paints a battery from a stored charge level. setLevel caps the level and requests a repaint;
 * paintEvent draws terminal, body, fill and text in that order, each over the last.
 */
#include "display/device/BatteryWidget.h"

#include <QPainter>

#include <algorithm>

BatteryWidget::BatteryWidget(QWidget* parent)
    : QPushButton(parent)
{
    setFixedSize(32, 16);
}

void BatteryWidget::setLevel(int level)
{
    level = std::min(level, 100);
    if (level == currentLevel)
        return;
    currentLevel = level;
    update();
}

int BatteryWidget::fillWidth(int width, int level)
{
    // At width 32 the inner width is 21: level 50 gives 1050 / 100 = 10, while level 5 gives 1 and
    // is raised to 2.
    return std::max(2, (width - 11) * level / 100);
}

void BatteryWidget::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    if (currentLevel < 0)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0.5, 0.5);
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);

    painter.setPen(Qt::black);
    painter.setBrush(Qt::white);
    // The terminal goes first, so the body starting at x = 3 covers its right part.
    painter.drawRoundedRect(QRectF(1, (h - 6) / 2, 10, 6), 1, 1);
    painter.drawRoundedRect(QRectF(3, 1, w - 8, h - 2), 2, 2);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x00, 0xCC, 0xFF));
    // The half-pixel shift served the 1-pixel outlines; the fill has no pen and returns to whole
    // pixels.
    painter.translate(-0.5, -0.5);
    painter.drawRoundedRect(QRectF(5, 3, fillWidth(w, currentLevel), h - 5), 2, 2);

    painter.setPen(Qt::black);
    painter.drawText(textRect(w, h), Qt::AlignCenter,
                     QString::number(currentLevel) + QLatin1Char('%'));
}
