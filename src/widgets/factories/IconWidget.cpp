/*
 * Loads an icon into an image, plus a renderer when it is an SVG, and paints it centred in the
 * widget. setIcon() resets the state shared with paintEvent(), so a failed load leaves a zero icon
 * size and nothing is drawn. While animation is allowed and the widget is effectively enabled, an
 * SVG is drawn straight from the renderer; otherwise the still image is scaled and cached.
 */
#include "widgets/factories/IconWidget.h"

#include "widgets/media/MediaHelper.h"
#include "widgets/theme/StyleHelper.h"

#include <QPainter>
#include <QSvgRenderer>

void IconWidget::DeleteLater::operator()(QObject* object) const
{
    // Deferred, so a renderer can be replaced while one of its signals is still being handled.
    object->deleteLater();
}

IconWidget::IconWidget(QString path, QString toColor, QSize fixedSize, QString fromColor,
                       QWidget* parent)
    : QWidget(parent)
{
    setIcon(path, toColor, fromColor);
    // The default QSize() is -1 by -1, which leaves the widget free to resize.
    if (fixedSize.width() > 0 && fixedSize.height() > 0)
        setFixedSize(fixedSize);
}

IconWidget::~IconWidget()
{
    connections.clear();
}

void IconWidget::setIcon(QString path, QString toColor, QString fromColor)
{
    connections.clear();
    renderer.reset();
    image = QImage();
    scaled = QImage();
    scaledFor = QSize();
    svgAnimated = false;
    iconWidth = 0;
    iconHeight = 0;
    // Qt's file classes understand ":/" resource paths but not the "qrc:/" URL form.
    const QString file = QString(path).replace(QStringLiteral("qrc:/"), QStringLiteral(":/"));
    if (!file.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        // Raster images ignore both colours.
        image = QImage(file);
        iconWidth = image.width();
        iconHeight = image.height();
        return;
    }
    if (toColor.isEmpty())
        renderer.reset(new QSvgRenderer(file));
    else
        renderer.reset(new QSvgRenderer(MediaHelper::recolorSVG(file, toColor, fromColor).toUtf8()));
    if (!renderer->isValid()) {
        renderer.reset();
        return;
    }
    svgAnimated = renderer->animated();
    iconWidth = renderer->defaultSize().width();
    iconHeight = renderer->defaultSize().height();
    // A still frame at the drawing's default size, used by paintEvent() whenever the renderer is
    // not drawing directly.
    if (iconWidth > 0 && iconHeight != 0) {
        image = QImage(iconWidth, iconHeight, QImage::Format_RGBA8888);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer->render(&painter);
    }
    if (svgAnimated) {
        connections << connect(
            renderer.get(), &QSvgRenderer::repaintNeeded, this,
            [this]() {
                // Both flags are checked when the signal arrives, so switching them needs no
                // reconnecting.
                if (animateFlag && effectivelyEnabled())
                    update();
            },
            Qt::QueuedConnection);
    }
}

void IconWidget::setInvertedEnabledBehavior(bool inverted)
{
    invertedEnabledBehavior = inverted;
    update();
}

bool IconWidget::effectivelyEnabled() const
{
    // True for enabled and not inverted, or disabled and inverted.
    return isEnabled() != invertedEnabledBehavior;
}

QRect IconWidget::targetRect() const
{
    const double W = width();
    const double H = height();
    const double w = iconWidth;
    const double h = iconHeight;
    double scale = 0;
    int left = 0;
    int top = 0;
    // A 100 by 50 widget with a 20 by 20 icon is the wider shape: scale is 50 / 20 = 2.5 and left
    // is (100 - 50) / 2 = 25, giving a 50 by 50 rectangle at (25, 0). Callers must rule out a zero
    // icon size first, as paintEvent() does.
    if (H > 0 && W / H >= w / h) {
        scale = H / h;
        left = int((W - H * w / h) / 2);
    } else {
        scale = W / w;
        top = int((H - W * h / w) / 2);
    }
    return QRect(left, top, int(w * scale), int(h * scale));
}

void IconWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    if (iconWidth == 0 || iconHeight == 0 || width() <= 0 || height() <= 0)
        return;
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRect target = targetRect();
    if (animateFlag && renderer && effectivelyEnabled()) {
        renderer->render(&painter, QRectF(target));
        return;
    }
    if (image.isNull() || target.isEmpty())
        return;
    // The cache is keyed by size alone, so setIcon() has to clear it when the image changes.
    if (scaledFor != target.size()) {
        scaled = image.scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaledFor = target.size();
    }
    painter.drawImage(target.topLeft(), scaled);
}

QLabel* IconWidget::PlainIconWidget(QString path, QSize size, QString color)
{
    auto* label = new QLabel();
    label->setFixedSize(size);
    // Only this branch reads the file directly, so it converts the resource prefix itself; the
    // others pass the path to the helpers unchanged.
    if (color == QStringLiteral("none")) {
        const QImage file(QString(path).replace(QStringLiteral("qrc:/"), QStringLiteral(":/")));
        label->setPixmap(QPixmap::fromImage(
            file.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    } else if (color.isEmpty()) {
        label->setPixmap(StyleHelper::ColoredIcon(path, QStringLiteral("#FFF"),
                                                  QStringLiteral("#303030"))
                             .pixmap(size));
    } else {
        const QImage recoloured = MediaHelper::svgColored(path, color, QStringLiteral("#303030"));
        label->setPixmap(QPixmap::fromImage(
            recoloured.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return label;
}
