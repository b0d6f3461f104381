#pragma once

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdlib>

// Pictures of painted widgets for tests: saved under the test's build folder for a person
// to look at, and searched for colours.
namespace WidgetGrab {

// "<build dir of the test>/grabs/<name>.png"; the including test defines the build dir.
inline QString path(const QString& name)
{
    const QString dir = QStringLiteral(TARVEX_TEST_BINARY_DIR "/grabs");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// The widget as the screen would show it, saved when a name is given.
inline QImage grab(QWidget& widget, const QString& saveAs = QString())
{
    const QImage image = widget.grab().toImage();
    if (!saveAs.isEmpty())
        image.save(path(saveAs));
    return image;
}

// Only what the widget paints itself, over transparency, saved when a name is given.
inline QImage render(QWidget& widget, const QString& saveAs = QString())
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    if (!saveAs.isEmpty())
        image.save(path(saveAs));
    return image;
}

// Whether a pixel of the area is within tolerance of the colour in each channel
// (antialiased edges blend colours).
inline bool containsColor(const QImage& image, const QRect& area, const QColor& color,
                          int tolerance = 0)
{
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) <= tolerance
                && std::abs(c.green() - color.green()) <= tolerance
                && std::abs(c.blue() - color.blue()) <= tolerance
                && std::abs(c.alpha() - color.alpha()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace WidgetGrab
