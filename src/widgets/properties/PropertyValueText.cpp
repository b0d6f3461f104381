/*
 * Turns property values, precision and names into the text and numbers that editors show and
 * compare. Since texts are compared for equality, a change of format here also changes which
 * values count as the default.
 */
#include "widgets/properties/PropertyValueText.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QCoreApplication>
#include <QPoint>
#include <QPointF>
#include <QSize>

namespace PropertyValueText {

QString fromVariant(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        // Six significant digits without trailing zeros: (0.5, 2.0) becomes "0.5,2" and 1234567
        // becomes "1.23457e+06".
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

// The description must not be null here, unlike in current(). "3" gives 3, while text that is not
// a whole number gives 2.
int PropertyValueText::decimals(AbstractMetaDescription* description)
{
    bool ok = false;
    const int decimals =
        description->extraInfo.value(QStringLiteral("Precision")).toInt(&ok, 10);
    // Without a "Precision" a number box keeps Qt's two decimals.
    return ok ? decimals : 2;
}

QString PropertyValueText::shownName(AbstractMetaDescription* description)
{
    return QCoreApplication::translate("Generic", description->displayName.toUtf8().constData());
}
