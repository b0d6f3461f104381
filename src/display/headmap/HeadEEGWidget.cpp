/*
 * Paints a head from above with a coloured marker per electrode, or a heart with its rate in the
 * Heart view. Setters store state and request a repaint; paintEvent does the drawing and also
 * places the optional content widget. Electrode positions come from two tables shared by all
 * instances and filled by the first constructor, in units of the head radius, with the origin at
 * the centre, x to the right and y down, so the nose points to y = -1. Names and values are
 * matched by index.
 */
#include "display/headmap/HeadEEGWidget.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QSvgRenderer>
#include <QTransform>

#include <algorithm>

namespace {

// Both tables stay empty until a HeadEEGWidget has been constructed, so the static accessors
// return nothing useful before that.
HeadEEGWidget::ElectrodeTable classicTable;
HeadEEGWidget::ElectrodeTable bandTable;

QPen guidePen()
{
    QPen pen(QColor(0x99, 0x99, 0x99), 1);
    pen.setDashPattern({2, 2});
    return pen;
}

const QImage& heartImage(bool beating)
{
    // Rendered once at a size that stays sharp in a large tile.
    auto render = [](const char* path) {
        QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QSvgRenderer(QString::fromLatin1(path)).render(&painter);
        return image;
    };
    // Function statics, so both images are rendered on the first call, whichever one is asked for,
    // and shared afterwards.
    static const QImage red = render(":/ECG/heart.svg");
    static const QImage gray = render(":/ECG/heart-gray.svg");
    return beating ? red : gray;
}

bool beats(float bpm)
{
    // Strictly above 10: a rate of exactly 10 still shows the grey heart and no number.
    return bpm > 10;
}

} // namespace

HeadEEGWidget::HeadEEGWidget(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(150, 150);
    if (classicTable.isEmpty())
        fillTables();
}

void HeadEEGWidget::fillTables()
{
    const QList<QPair<QString, double>> midline = {
        {"FpZ", -0.7},  {"Afz", -0.525}, {"Fz", -0.35}, {"Fcz", -0.175}, {"Cz", 0},
        {"Cpz", 0.175}, {"Pz", 0.35},    {"Poz", 0.525}, {"Oz", 0.7},
    };
    for (const auto& [name, y] : midline)
        classicTable.insert(name, QPointF(0, y));

    // One row serves two mirrored electrodes: x is the distance from the midline, negated for the
    // left one, so F3 lands at (-0.3069, -0.3525) and F4 at (0.3069, -0.3525). Names are matched
    // case-sensitively when painting.
    struct Pair
    {
        const char* left;
        const char* right;
        double x;
        double y;
    };
    static const Pair pairs[] = {
        {"Fp1", "Fp2", 0.2163, -0.6657}, {"Af7", "Af8", 0.4114, -0.5663},
        {"Af3", "Af4", 0.2061, -0.5139}, {"F7", "F8", 0.5663, -0.4114},
        {"F5", "F6", 0.4356, -0.3736},   {"F3", "F4", 0.3069, -0.3525},
        {"F1", "F2", 0.1514, -0.3516},   {"Ft7", "Ft8", 0.6657, -0.2163},
        {"Fc5", "Fc6", 0.5098, -0.1903}, {"Fc3", "Fc4", 0.3433, -0.1741},
        {"Fc1", "Fc2", 0.1683, -0.1683}, {"T3", "T4", 0.7, 0},
        {"T7", "T8", 0.7, 0},            {"C5", "C6", 0.525, 0},
        {"C3", "C4", 0.35, 0},           {"C1", "C2", 0.175, 0},
        {"A1", "A2", 0.868, 0.098},      {"Cp1", "Cp2", 0.1683, 0.1683},
        {"Cp3", "Cp4", 0.3433, 0.1741},  {"Cp5", "Cp6", 0.5098, 0.1903},
        {"Tp7", "Tp8", 0.6657, 0.2163},  {"P1", "P2", 0.1514, 0.3516},
        {"P3", "P4", 0.3069, 0.3525},    {"P5", "P6", 0.4356, 0.3736},
        {"T5", "T6", 0.5663, 0.4114},    {"Po3", "Po4", 0.2061, 0.5139},
        {"Po7", "Po8", 0.4114, 0.5663},  {"O1", "O2", 0.2163, 0.6657},
    };
    for (const Pair& pair : pairs) {
        classicTable.insert(QString::fromLatin1(pair.left), QPointF(-pair.x, pair.y));
        classicTable.insert(QString::fromLatin1(pair.right), QPointF(pair.x, pair.y));
    }
    classicTable.insert(QStringLiteral("Aux"), QPointF(-0.88, -0.15));

    // The band ring is 0.915 of the head outline; fronts and backs 30 degrees off the midline.
    const double ringX = 0.3889;
    // The outline is 0.85, so the ring radius is 0.915 * 0.85 = 0.7778; its sine and cosine parts
    // at 30 degrees are 0.3889 and 0.6736. Fp1 and F3 share one place, as do Fp2 and F4, so if
    // both are named the later one covers the earlier.
    const double ringY = 0.6736;
    bandTable = {
        {"T3", QPointF(-0.7778, 0)},        {"T4", QPointF(0.7778, 0)},
        {"Fp1", QPointF(-ringX, -ringY)},   {"F3", QPointF(-ringX, -ringY)},
        {"Fp2", QPointF(ringX, -ringY)},    {"F4", QPointF(ringX, -ringY)},
        {"O1", QPointF(-ringX, ringY)},     {"O2", QPointF(ringX, ringY)},
    };
}

const HeadEEGWidget::ElectrodeTable& HeadEEGWidget::ClassicElectrodes()
{
    return classicTable;
}

const HeadEEGWidget::ElectrodeTable& HeadEEGWidget::BandElectrodes()
{
    return bandTable;
}

QColor HeadEEGWidget::HeadColor()
{
    return QColor(0xD1, 0xF5, 0xFA);
}

float HeadEEGWidget::Radius(QSize size)
{
    // The halving is done in integers, so a 151 by 200 widget has radius 75, not 75.5.
    return float(std::min(size.width(), size.height()) / 2);
}

void HeadEEGWidget::setChannelNames(const QStringList& value)
{
    names = value;
    // Values restart at 0, which counts as a reading; only a negative value means none.
    channelValues = QList<double>(names.size(), 0.0);
    update();
}

void HeadEEGWidget::setValues(const QList<int>& values)
{
    // The list may be shorter or longer than the names: paintEvent gives a name without a value -1
    // and ignores surplus values.
    channelValues.clear();
    channelValues.reserve(values.size());
    for (int v : values)
        channelValues.append(double(v));
    update();
}

void HeadEEGWidget::setHeadView(HeadView value)
{
    if (view == value)
        return;
    view = value;
    update();
}

void HeadEEGWidget::setShowNames(bool show)
{
    if (namesShown == show)
        return;
    namesShown = show;
    update();
}

void HeadEEGWidget::setShowValues(bool show)
{
    if (valuesShown == show)
        return;
    valuesShown = show;
    update();
}

void HeadEEGWidget::setShowCross(bool show)
{
    crossShown = show;
    update();
}

void HeadEEGWidget::setRotation(int degrees)
{
    rotationDegrees = degrees;
    update();
}

void HeadEEGWidget::setHeartRate(float bpm)
{
    rate = bpm;
    update();
}

void HeadEEGWidget::setTitle(const QString& title)
{
    titleText = title;
    update();
}

QRect HeadEEGWidget::ContentGeometry(QSize size)
{
    const int w = size.width();
    const int h = size.height();
    const double d = Radius(size);
    // The head covers the centre square; a widget long enough gives the content (the
    // gauges) the free strip beside or below the head, so no electrode hides under it.
    const double strip = (std::max(w, h) - 2 * d) / 2;
    // At 400 by 200 the radius is 100 and the strip 100, at least 75, so the content gets the
    // rectangle (300, 0, 100, 200) at the right. At 300 by 200 the strip is only 50, so it gets
    // the centred square of side 150 at (75, 25).
    if (strip >= 0.75 * d) {
        if (h > w)
            return QRect(0, int(h / 2.0 + d), w, int(strip));
        return QRect(int(w / 2.0 + d), 0, int(strip), h);
    }
    const double side = 1.5 * d;
    return QRect(int((w - side) / 2), int((h - side) / 2), int(side), int(side));
}

QWidget* HeadEEGWidget::contentWidget()
{
    if (!content) {
        content = new QWidget(this);
        // An invalid size differs from the real one, so the next paint that reaches the placement
        // step sets the new widget's geometry.
        lastSize = QSize();
    }
    return content;
}

// The lower bounds are inclusive: a value equal to low gets the middle brush and one equal to high
// the good brush.
QBrush HeadEEGWidget::markerBrush(double value) const
{
    if (value < 0)
        return noValueBrush;
    if (value < low)
        return badBrush;
    if (value < high)
        return middleBrush;
    return goodBrush;
}

void HeadEEGWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), Qt::transparent);
    const int w = width();
    const int h = height();
    // From here on the origin is the widget's centre, as the electrode tables expect.
    painter.translate(w / 2, h / 2);
    const float d = Radius(size());

    if (view == Heart) {
        const QRectF square(-d, -d, 2 * d, 2 * d);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(square, heartImage(beats(rate)));
        if (beats(rate)) {
            QFont font = painter.font();
            font.setPixelSize(16);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(square, Qt::AlignCenter, QString::number(rate, 'f', 0));
        }
        // The heart view ends here, so rotation, markers and title belong to the head views only.
        return;
    }

    painter.rotate(rotationDegrees);
    // Marker radius: at d = 150 the quotient is about 11.3, raised to 12 when names are shown so
    // that they fit; at d = 200 it is about 15 either way.
    const float m = std::max(d / 13.3f, namesShown ? 12.0f : 7.0f);
    const QColor head = HeadColor();

    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(head);
    // The ears and the nose are drawn before the head, which then covers their inner parts. The
    // ears reach from 0.7 to 1.0 of the radius, the head only to 0.85.
    painter.drawEllipse(QRectF(-d, -0.2 * d, 0.3 * d, 0.4 * d));
    painter.drawEllipse(QRectF(0.7 * d, -0.2 * d, 0.3 * d, 0.4 * d));
    const QPointF tip(0, -d);
    const QPointF noseLeft(-0.2 * d, -0.78 * d);
    const QPointF noseRight(0.2 * d, -0.78 * d);
    // The nose is filled without a pen and then gets only its two sides as lines, so its base has
    // no outline.
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(QPolygonF({tip, noseLeft, noseRight}));
    painter.setPen(QPen(Qt::black, 1));
    painter.drawLine(tip, noseLeft);
    painter.drawLine(tip, noseRight);
    painter.drawEllipse(QPointF(0, 0), 0.85 * d, 0.85 * d);

    if (view == Band) {
        // A black disc with a smaller head-coloured disc on top leaves the band as a ring between
        // 0.68 and 0.85.
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(0, 0), 0.85 * d, 0.85 * d);
        painter.setBrush(head);
        painter.drawEllipse(QPointF(0, 0), 0.68 * d, 0.68 * d);
    }

    // Without this the dashed circle would be filled and cover the head or the band.
    painter.setBrush(Qt::NoBrush);
    if (crossShown) {
        painter.setPen(guidePen());
        const int r = int(0.85 * d);
        painter.drawLine(QPoint(-r, 0), QPoint(r, 0));
        // At 0.7 the circle runs through the outer electrodes of the classic table, such as T3, T4
        // and Oz.
        painter.drawEllipse(QPointF(0, 0), 0.7 * d, 0.7 * d);
        painter.drawLine(QPoint(0, -r), QPoint(0, r));
    }

    QFont markerFont = painter.font();
    markerFont.setWeight(QFont::Bold);
    markerFont.setPixelSize(int(std::max(0.7f * m, 8.0f)));
    painter.setFont(markerFont);

    // Texts stay upright: they are drawn unrotated, centred where the rotated marker shows.
    QTransform turn;
    turn.rotate(rotationDegrees);
    const ElectrodeTable& table = view == Band ? bandTable : classicTable;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto place = table.constFind(names[i]);
        if (place == table.cend())
            continue;
        const QPointF centre(place->x() * d, place->y() * d);
        const QRectF marker(centre.x() - m, centre.y() - m, 2 * m, 2 * m);
        const double v = i < channelValues.size() ? channelValues[i] : -1.0;
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(markerBrush(v));
        painter.drawEllipse(marker);

        const bool valueShown = valuesShown && v >= 0;
        if (!namesShown && !valueShown)
            continue;
        QRectF upright = marker;
        // With a rotation of 90 degrees T4 at (0.7d, 0) maps to (0, 0.7d). The painter's own
        // rotation is undone next, so the text box has to be moved to that point itself.
        upright.moveCenter(turn.map(centre));
        painter.save();
        painter.rotate(-rotationDegrees);
        if (namesShown) {
            painter.setPen(Qt::black);
            // The name takes the upper half whenever values are switched on, even if this
            // electrode has no reading, so names keep the same position on all markers.
            const QRectF area =
                valuesShown ? upright.adjusted(0, 1, 0, -upright.height() / 2) : upright;
            painter.drawText(area, Qt::AlignCenter, names[i]);
        }
        if (valueShown) {
            painter.setPen(Qt::white);
            const QRectF area =
                namesShown ? upright.adjusted(0, upright.height() / 2, 0, -1) : upright;
            painter.drawText(area, Qt::AlignCenter, QString::number(v, 'f', 0));
        }
        painter.restore();
    }

    if (!titleText.isEmpty()) {
        painter.save();
        painter.rotate(-rotationDegrees);
        // Moves the origin from the centre back to the top left corner, 2 pixels higher, so the
        // title is centred in the whole widget.
        painter.translate(-(w / 2), -2 - h / 2);
        QFont titleFont = markerFont;
        titleFont.setPixelSize(markerFont.pixelSize() + 3);
        painter.setFont(titleFont);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter, titleText);
        painter.restore();
    }

    // The content is placed while painting and only after a size change, so repaints caused by new
    // values do not touch its geometry.
    if (content && size() != lastSize) {
        lastSize = size();
        content->setGeometry(ContentGeometry(size()));
    }
}
