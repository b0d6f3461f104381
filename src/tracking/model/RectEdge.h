#pragma once

#include <QRect>

// Visits every pixel on the edge of a rectangle once, rows first: the ring of ground
// round something the rectangle holds.
template <typename Visit>
void forEachOnEdge(const QRect& rect, Visit visit)
{
    if (rect.isEmpty())
        return;
    for (int x = rect.left(); x <= rect.right(); ++x) {
        visit(x, rect.top());
        if (rect.bottom() != rect.top())
            visit(x, rect.bottom());
    }
    for (int y = rect.top() + 1; y < rect.bottom(); ++y) {
        visit(rect.left(), y);
        if (rect.right() != rect.left())
            visit(rect.right(), y);
    }
}
