/*
 * Draws one device as a small square tile whose look is chosen at paint time from the name, the
 * bound processor and a pushed value. setProcessor wires the tile: EMG blocks flow through
 * updateLevel into a smoothed level, while an EEG processor gets a child widget that shows the
 * head map. setValue writes the same level directly. paintEvent reads this state and ends early
 * for EEG and for the heart. The name has to be set before the processor, because the head map's
 * title is copied from the label at binding.
 */
#include "display/scene/MiniDeviceView.h"

#include "devices/AbstractDevice.h"
#include "devices/processing/DeviceProcessor.h"
#include "display/headmap/HeadEEGWidget.h"
#include "display/headmap/QualityHead.h"
#include "widgets/factories/UIHelper.h"

#include <QFont>
#include <QLayout>
#include <QPainter>
#include <QPolygonF>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// The circle drawing of a tile is 28 pixels across.
constexpr int Circle = 28;
const QString EegNamePrefix = QStringLiteral("Calyo");

struct TileText
{
    QFont font;
    QTextOption centred;
    QTextOption bottom;
};

// Shared by every tile: made from the first painter's default font.
const TileText& tileText(const QPainter& painter)
{
    static const TileText text = [&painter] {
        TileText t;
        t.font = painter.font();
        t.font.setPixelSize(12);
        t.centred.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        t.bottom.setAlignment(Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom);
        return t;
    }();
    return text;
}

} // namespace

MiniDeviceView::MiniDeviceView(QWidget* parent) : QWidget(parent), connections(QString())
{
    setFixedSize(TileSize, TileSize);
}

MiniDeviceView::~MiniDeviceView()
{
    // The dataReady handler captures this but has the processor as its context, so Qt would not
    // end that connection along with the tile.
    connections.clear();
}

DeviceProcessor* MiniDeviceView::processor() const
{
    return bound.data();
}

QString MiniDeviceView::ShortName(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('-'), QLatin1Char(' '));
    text.remove(QLatin1Char('('));
    text.remove(QLatin1Char(')'));
    // "EMG-A (12)" becomes "EMG A 12" and gives "12". A trailing blank gives an empty label, and
    // an empty name still yields one part, so last() has something to return.
    return text.split(QLatin1Char(' '), Qt::KeepEmptyParts).last();
}

void MiniDeviceView::setName(const QString& name)
{
    deviceName = name;
    label = ShortName(name);
}

void MiniDeviceView::setSubtitle(const QString& text)
{
    subtitleText = text;
}

void MiniDeviceView::setLevelRange(float min, float max)
{
    minimum = std::max(min, 0.0f);
    maximum = std::max(max, 0.0f);
    update();
}

void MiniDeviceView::setValue(double value)
{
    // Nothing in this class clears the flag again, so the tile counts as present from here on,
    // whatever is bound.
    pushed = true;
    currentLevel = float(value);
    update();
}

bool MiniDeviceView::isPresent() const
{
    if (pushed)
        return true;
    AbstractDevice* device = bound ? bound->device() : nullptr;
    return device && device->connectionState() == AbstractDevice::CONNECTED;
}

bool MiniDeviceView::isEegLike() const
{
    return deviceName.startsWith(EegNamePrefix) || (bound && bound->isEEG());
}

void MiniDeviceView::setProcessor(DeviceProcessor* processor)
{
    // The handlers of the previous processor go first, or its blocks would keep feeding this
    // tile's level.
    connections.clear();
    bound = processor;
    if (processor) {
        if (processor->hasEMG()) {
            connections << connect(
                processor, &DeviceProcessor::dataReady, processor,
                [this](QList<QList<float>> block) { updateLevel(block); },
                Qt::DirectConnection);
        } else if (processor->isEEG()) {
            UIHelper::DisposeLater(head);
            head = QualityHead::Create(processor, &connections, false, this, nullptr, true);
            if (auto* map = qobject_cast<HeadEEGWidget*>(head.data())) {
                if (QLayout* gauges = map->contentWidget()->layout()) {
                    gauges->setContentsMargins(0, 0, 0, 0);
                    gauges->setSpacing(4);
                }
                map->setShowNames(false);
                map->setTitle(label);
                map->setShowCross(false);
                map->setRotation(180);
                map->setMinimumSize(width() - 4, height() - 4);
                map->setGeometry(2, 2, width() - 4, height() - 4);
                map->show();
            }
        }
        connections << connect(processor, &DeviceProcessor::userDataChanged, this,
                               qOverload<>(&QWidget::update), Qt::DirectConnection);
    }
    update();
}

void MiniDeviceView::updateLevel(const QList<QList<float>>& block)
{
    if (block.isEmpty())
        return;
    const QList<float>& first = block.first();
    // Only the first channel counts, by its highest signed sample; an empty channel counts as a
    // peak of 0.
    const float peak = first.isEmpty() ? 0.0f : *std::max_element(first.cbegin(), first.cend());
    // With the range 3 to 20 a peak of 11.5 gives 8.5 / 17 = 0.5. With equal limits the quotient
    // is infinite and clamped to 1, or it is 0 / 0, a NaN that passes the clamp and is stored as 0
    // below, since one NaN would spoil the whole average.
    const float value =
        std::clamp(std::abs(peak - minimum) / (maximum - minimum), 0.0f, 1.0f);
    levelHistory.append(std::isnan(value) ? 0.0f : value);
    while (levelHistory.size() > LevelHistoryLength)
        levelHistory.removeFirst();
    float sum = 0;
    for (float v : std::as_const(levelHistory))
        sum += v;
    // The mean of the last five blocks at most damps jumps: a single 0.5 after four zeros shows as
    // 0.1.
    currentLevel = sum / float(levelHistory.size());
    update();
}

// Half of a diameter that runs from 28 to w1: for w1 64, level 0.5 gives (36 * 0.5 + 28) / 2 = 23
// and level 1 gives 32. The floor of 30 keeps a ring of one pixel around the 14 pixel radius of
// the middle circle at level 0.
int MiniDeviceView::OuterRadius(int w1, float level)
{
    return std::max(int(float(w1 - Circle) * level + Circle), 30) / 2;
}

// Shrinks as the level rises: 14 at level 0, 7 at 0.5 and 0 at 1.
int MiniDeviceView::InnerRadius(float level)
{
    return int((1 - level) * Circle) / 2;
}

void MiniDeviceView::paintEvent(QPaintEvent*)
{
    const int w1 = width() - 1;
    const int h1 = height() - 1;
    if (w1 < 1 || h1 < 1)
        return;
    QPainter painter(this);
    const TileText& text = tileText(painter);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect circle((w1 - Circle) / 2, (h1 - Circle) / 2, Circle, Circle);
    const QPointF centre = QRectF(circle).center();
    painter.setPen(Qt::NoPen);
    painter.translate(1, 1);

    if (!subtitleText.isEmpty()) {
        painter.setFont(text.font);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, w1, h1), subtitleText, text.bottom);
        painter.setPen(Qt::NoPen);
    }

    const QRectF band(0, h1 / 3, w1, h1 / 3);
    // Decided before the connection state is looked at, so an EEG tile does not get the reddish
    // dot.
    if (isEegLike()) {
        // A bound EEG chain is shown by its head map.
        if (bound)
            return;
        painter.fillRect(band, Qt::black);
        painter.setFont(text.font);
        painter.setPen(Qt::white);
        painter.drawText(band, label, text.centred);
        return;
    }

    AbstractDevice* device = bound ? bound->device() : nullptr;
    const bool active =
        pushed || (device && device->connectionState() == AbstractDevice::CONNECTED);
    if (!active) {
        painter.setPen(QColor(0xCC, 0x33, 0x00));
        painter.setBrush(QColor(0x99, 0x66, 0x66));
        painter.drawEllipse(centre, Circle / 2, Circle / 2);
    } else if (bound && bound->hasECG()) {
        const QColor heart(0xCC, 0x33, 0x00);
        painter.setBrush(heart);
        const double cx = centre.x();
        const double cy = centre.y();
        painter.drawEllipse(QPointF(cx - 14, cy - 7), 14, 14);
        painter.drawEllipse(QPointF(cx + 14, cy - 7), 14, 14);
        painter.drawPolygon(
            QPolygonF({QPointF(cx - 28, cy - 2), QPointF(cx, cy + 26), QPointF(cx + 28, cy - 2)}));
        painter.setFont(text.font);
        painter.setPen(Qt::white);
        painter.drawText(band, QString::number(double(bound->heartRate()), 'f', 0), text.centred);
        return;
    } else {
        // A pushed value can be negative; one above 1 is kept and makes the outer circle wider
        // than the tile. The circles are painted from the largest to the smallest, as each covers
        // the middle of the one before.
        if (currentLevel < 0)
            currentLevel = 0;
        painter.setBrush(QColor(0x11, 0x55, 0x99));
        const int outer = OuterRadius(w1, currentLevel);
        painter.drawEllipse(centre, outer, outer);
        painter.setBrush(QColor(0x55, 0x99, 0xDD));
        painter.drawEllipse(centre, Circle / 2, Circle / 2);
        painter.setBrush(QColor(0xCC, 0xCC, 0xCC));
        const int inner = InnerRadius(currentLevel);
        painter.drawEllipse(centre, inner, inner);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(Qt::black);
    painter.setFont(text.font);
    painter.drawText(QRectF(circle.adjusted(-2, 0, 0, 0)), label, text.centred);
}
