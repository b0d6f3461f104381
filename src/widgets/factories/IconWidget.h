#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QImage>
#include <QLabel>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QSvgRenderer;

// Paints one icon (an SVG, optionally recoloured and animated, or a raster
// image) scaled into its rectangle with the aspect kept.
class IconWidget : public QWidget
{
    Q_OBJECT
public:
    explicit IconWidget(QString path = QString(), QString toColor = QString(),
                        QSize fixedSize = QSize(), QString fromColor = QStringLiteral("#303030"),
                        QWidget* parent = nullptr);
    ~IconWidget() override;

    // Loads a new icon; the widget is not repainted by this call.
    void setIcon(QString path, QString toColor = QString(),
                 QString fromColor = QStringLiteral("#303030"));
    void animate(bool value) { animateFlag = value; }
    bool isAnimated() const { return svgAnimated; }
    // An animated drawing then moves only while the widget is disabled.
    void setInvertedEnabledBehavior(bool inverted);
    QSize iconSize() const { return QSize(iconWidth, iconHeight); }

    // A fixed-size label showing the icon: "none" keeps the file as drawn, an
    // empty colour follows the theme of the moment, any other recolours #303030.
    static QLabel* PlainIconWidget(QString path, QSize size, QString color = QString());

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct DeleteLater
    {
        void operator()(QObject* object) const;
    };

    bool effectivelyEnabled() const;
    QRect targetRect() const;

    QImage image;
    std::unique_ptr<QSvgRenderer, DeleteLater> renderer;
    ConnectionHelper connections;
    bool svgAnimated = false;
    int iconWidth = 0;
    int iconHeight = 0;
    bool animateFlag = true;
    bool invertedEnabledBehavior = false;
    // The image scaled for the last target size, so a repaint does not rescale.
    QImage scaled;
    QSize scaledFor;
};
