#include "widgets/properties/PropertyValueText.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QPoint>
#include <QPointF>
#include <QSize>

namespace PropertyValueText {

QString fromVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        return QString::number(p.x(), 'g', 6) + ',' + QString::number(p.y(), 'g', 6);
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QString::number(p.x()) + ',' + QString::number(p.y());
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QString::number(s.width()) + ',' + QString::number(s.height());
    }
    default:
        return value.toString();
    }
}

QString current(AbstractMetaDescription* description)
{
    return description ? fromVariant(description->getValue()) : QString();
}

} // namespace PropertyValueText
