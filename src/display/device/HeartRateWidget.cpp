/*
 * Shows a heart icon with the rate as text, both driven by setHeartRate. The constructor builds
 * the two icon pages and starts on the off page with an empty label, which matches the initial
 * rate of 0. Later calls store the rate and then change page and text together.
 */
#include "display/device/HeartRateWidget.h"

#include "widgets/factories/UIHelper.h"
#include "widgets/media/MediaHelper.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>

namespace {

constexpr int IconSide = 24;

QLabel* iconLabel(const QStringList& candidates)
{
    return UIHelper::GenerateIconWidget(
        MediaHelper::icon(UIHelper::findValidResource(candidates)), IconSide, IconSide);
}

} // namespace

const QStringList HeartRateWidget::HeartIcons = {QStringLiteral(":/Images/heart.svg"),
                                                 QStringLiteral(":/resources/images/heart.svg"),
                                                 QStringLiteral(":/ECG/heart.svg")};
const QStringList HeartRateWidget::OffIcons = {
    QStringLiteral(":/Images/heart-off.svg"), QStringLiteral(":/resources/images/heart-off.svg"),
    QStringLiteral(":/ECG/heart-gray.svg")};

HeartRateWidget::HeartRateWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    icons = new QStackedWidget(this);
    icons->setFixedSize(IconSide, IconSide);
    // The pages must be added in the order of the IconPage enum, whose values are used as stack
    // indexes.
    icons->addWidget(iconLabel(HeartIcons));
    icons->addWidget(iconLabel(OffIcons));
    icons->setCurrentIndex(OffPage);
    label = new QLabel(this);
    layout->addWidget(icons, 0, Qt::AlignVCenter);
    layout->addWidget(label, 100, Qt::AlignLeft);
}

void HeartRateWidget::setHeartRate(int heartRateBPM)
{
    // Stored first because isBeating reads the member, not the argument.
    rate = heartRateBPM;
    if (!isBeating()) {
        label->clear();
        icons->setCurrentIndex(OffPage);
        return;
    }
    // The unit is looked up in the DimensionRR translation context; untranslated, a rate of 72
    // reads "72 BPM".
    label->setText(QString::number(heartRateBPM) + QLatin1Char(' ')
                   + QCoreApplication::translate("DimensionRR", "BPM"));
    icons->setCurrentIndex(HeartPage);
}

QString HeartRateWidget::text() const
{
    return label->text();
}

int HeartRateWidget::iconPage() const
{
    return icons->currentIndex();
}
