/*
 * Paints one row per channel with a bar for the share of each rhythm, scaled from percent to row
 * height. Names come in through setChannelNames and percentages through setValues, which store
 * them and ask for a repaint; paintEvent then works out the whole layout from the current size and
 * font. The two lists are matched by position, so until they have the same length only the
 * background is drawn. Names therefore go in first, since setting them empties the values.
 */
#include "display/rhythms/BaseRhythmsViewer.h"

#include "analysis/rhythm/RhythmConstants.h"
#include "display/plot/PlotMath.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <climits>
#include <cmath>

BaseRhythmsViewer::BaseRhythmsViewer(QWidget* parent)
    : QWidget(parent), names({DeltaName, ThetaName, AlphaName, BetaName, GammaName}),
      symbols({DeltaSymbol, ThetaSymbol, AlphaSymbol, BetaSymbol, GammaSymbol}),
      brushes({QBrush(DeltaColor), QBrush(ThetaColor), QBrush(AlphaColor), QBrush(BetaColor),
               QBrush(GammaColor)})
{
}

void BaseRhythmsViewer::setChannelNames(const QStringList& value)
{
    allNames = value;
    visibleNames = value;
    channelValues.clear();
    update();
}

void BaseRhythmsViewer::setValues(const QList<QMap<QString, float>>& values)
{
    channelValues = values;
    update();
}

// A full 100 % fills the row but for one pixel: with rowHeight 41, 50 % gives 50 * 40 / 100 = 20
// and 100 % gives 40.
int BaseRhythmsViewer::BarHeight(float percent, int rowHeight)
{
    // Wide arithmetic: a share far above 100 % gives a tall bar, not an overflow.
    const qint64 bar = qint64(PlotMath::toInt(percent)) * (rowHeight - 1) / 100;
    return int(std::clamp<qint64>(bar, INT_MIN, INT_MAX));
}

QColor BaseRhythmsViewer::InkOn(const QColor& fill)
{
    // Relative luminance with the sRGB curve: black reads on a fill lighter than
    // this, white on a darker one, each at least 4.5:1 against the rhythm colours.
    auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * channel(fill.redF()) + 0.7152 * channel(fill.greenF())
                             + 0.0722 * channel(fill.blueF());
    // At a luminance of 0.179 both inks contrast about equally: black gives (0.179 + 0.05) / 0.05
    // = 4.58 and white 1.05 / (0.179 + 0.05) = 4.59.
    return luminance > 0.179 ? QColor(Qt::black) : QColor(Qt::white);
}

void BaseRhythmsViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.translate(0, offset);
    painter.fillRect(rect(), background);
    if (allNames.isEmpty() || allNames.size() != channelValues.size() || visibleNames.isEmpty())
        return;

    const QFontMetrics metrics = painter.fontMetrics();
    const int n = int(names.size());
    const int P = std::min(width(), maxPlotWidth);
    const int H = height() - offset;
    int widest = 0;
    // Hidden channels count here too, so the left margin stays the same whatever is visible.
    for (const QString& name : std::as_const(allNames))
        widest = std::max(widest, metrics.horizontalAdvance(name));
    const int L = widest + 2;
    const int h = metrics.height() + 2;
    const int B = H - metrics.height() - 2;
    // With P 500 and L 50 a column is 450 / 5 = 90 pixels wide; a remainder of the division stays
    // empty at the right.
    const int w = (P - L) / n;
    const int R = B / int(visibleNames.size());

    int rowTop = 0;
    for (qsizetype c = 0; c < allNames.size(); ++c) {
        // A skipped channel takes up no row, while c keeps counting because it also indexes
        // channelValues.
        if (!visibleNames.contains(allNames[c]))
            continue;
        const int rowBottom = rowTop + R - 1;
        painter.setPen(text);
        painter.drawText(QRect(0, rowTop, L - 2, R), Qt::AlignRight | Qt::AlignVCenter,
                         allNames[c]);
        painter.setPen(baseLine);
        painter.drawLine(L, rowBottom, P, rowBottom);
        const QMap<QString, float>& shares = channelValues[c];
        for (int i = 0; i < n; ++i) {
            const int x = i * w;
            const float v = shares.value(names[i], 0);
            const int bar = BarHeight(v, R);
            // The bar stops one pixel above rowBottom and leaves the base line visible; a rhythm
            // missing from the map counts as 0 and gets no bar.
            painter.fillRect(L + x + 1, rowBottom - bar, w - 1, bar, brushes[i]);
            if (w >= L) {
                const QRect box(L + x, rowTop, w, R);
                const QString label = QString::number(PlotMath::toInt(v)) + QLatin1Char('%');
                const QRect barRect(L + x + 1, rowBottom - bar, w - 1, bar);
                // Where the text crosses the bar it takes the ink that reads on the bar's
                // colour; above the bar the value colour on the background.
                // A text wider than its column runs over the neighbours, as it always did.
                const int spill = metrics.horizontalAdvance(label);
                const QRegion row(box.adjusted(-spill, 0, spill, 0));
                // The restore below drops the clip again, otherwise the separator line would be
                // cut to the bar.
                painter.save();
                painter.setClipRegion(row.subtracted(QRegion(barRect)));
                painter.setPen(valueText);
                painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, label);
                painter.setClipRect(barRect);
                painter.setPen(InkOn(brushes[i].color()));
                painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, label);
                painter.restore();
            }
            painter.setPen(i == 0 ? baseLine : separator);
            painter.drawLine(L + x, rowTop + 2, L + x, rowBottom - 1);
        }
        rowTop += R;
    }

    painter.setPen(text);
    for (int i = 0; i < n; ++i)
        painter.drawText(QRect(L + i * w, B, w, h), Qt::AlignCenter, symbols[i]);
}
