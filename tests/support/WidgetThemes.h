#pragma once

#include "widgets/theme/StyleHelper.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

// The compiled-in themes and style files, loaded once per test process, and
// a way to read the ink of a monochrome icon.
namespace WidgetThemes {

inline StyleHelper* load()
{
    StyleHelper* style = StyleHelper::Instance();
    if (!style->themes().contains(QStringLiteral("light"))) {
        style->addStyleFile(QStringLiteral(":/themes/nt.theme.css"));
        style->addStyleFile(QStringLiteral(":/resources/css/style.css"));
        style->addThemeFile(QStringLiteral(":/themes/light.css"), QStringLiteral("light"));
        style->addThemeFile(QStringLiteral(":/themes/dark.css"), QStringLiteral("dark"));
    }
    return style;
}

inline void select(const QString& name)
{
    load()->selectTheme(name);
}

// The colour of the most opaque pixel, without its alpha; the drawings are
// strokes of one ink. Invalid for an empty or transparent image.
inline QColor ink(const QImage& image)
{
    QColor best;
    int bestAlpha = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > bestAlpha) {
                bestAlpha = pixel.alpha();
                best = pixel;
            }
        }
    }
    if (best.isValid())
        best.setAlpha(255);
    return best;
}

inline QColor ink(const QIcon& icon, QSize size = QSize(24, 24))
{
    return ink(icon.pixmap(size).toImage());
}

} // namespace WidgetThemes
