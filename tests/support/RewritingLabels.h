#pragma once

#include "video/image/UCharMat.h"

#include <QList>
#include <QPoint>

#include <vector>

// Region labelling as the raster scan was first described: a merge of two labels
// rewrites every entry of the whole label array. Slow, and the reference for the
// regions and their order that UCharMat::regions must give.
inline QList<QList<QPoint>> rewritingRegions(const UCharMat& mat, int minCount)
{
    const int w = mat.width();
    const int h = mat.height();
    std::vector<int> labels(static_cast<size_t>(w * h), 0);
    int counter = 0;
    auto replace = [&](int from, int to) {
        for (int& label : labels)
            if (label == from)
                label = to;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int p = x + y * w;
            if (!mat.at(x, y))
                continue;
            int label = labels[size_t(p)];
            if (label == 0)
                labels[size_t(p)] = label = ++counter;
            if (x + 1 < w && mat.at(x + 1, y)) {
                const int right = labels[size_t(p + 1)];
                if (right != 0 && right != label) {
                    replace(label, right);
                    label = right;
                } else {
                    labels[size_t(p + 1)] = label;
                }
            }
            if (y + 1 < h && mat.at(x, y + 1)) {
                const int down = labels[size_t(p + w)];
                if (down != 0 && down != label)
                    replace(label, down);
                else
                    labels[size_t(p + w)] = label;
            }
        }
    }
    QList<QList<QPoint>> byLabel(counter + 1);
    for (int k = 0; k < w * h; ++k)
        if (labels[size_t(k)])
            byLabel[labels[size_t(k)]].append(QPoint(k % w, k / w));
    QList<QList<QPoint>> result;
    for (const QList<QPoint>& points : std::as_const(byLabel))
        if (!points.isEmpty() && points.size() > minCount)
            result << points;
    return result;
}
