#include "display/device/HeartRateWidget.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace {

constexpr int IconSide = 24;

QPixmap heart(bool beating)
{
    const QString path = beating ? QStringLiteral(":/ECG/heart.svg")
                                 : QStringLiteral(":/ECG/heart-gray.svg");
    return QIcon(path).pixmap(IconSide, IconSide);
}

} // namespace

HeartRateWidget::HeartRateWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    icon = new QLabel(this);
    icon->setFixedSize(IconSide, IconSide);
    label = new QLabel(this);
    layout->addWidget(icon);
    layout->addWidget(label);
    setHeartRate(0);
}

void HeartRateWidget::setHeartRate(int bpm)
{
    rate = bpm;
    icon->setPixmap(heart(isBeating()));
    label->setText(isBeating() ? QString::number(bpm) + QLatin1Char(' ')
                                     + QCoreApplication::translate("DimensionRR", "BPM")
                               : QString());
}

QString HeartRateWidget::text() const
{
    return label->text();
}
