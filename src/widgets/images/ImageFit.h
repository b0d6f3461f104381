#pragma once

#include <QRect>
#include <QSize>

// Where an image is drawn when scaled to fit a widget with its aspect kept: left, top,
// right and bottom alignment pin it to that edge, anything else centres it. Empty when
// either size is empty.
QRect fitImageRect(QSize image, QSize widget, Qt::Alignment alignment = Qt::AlignCenter);
