/*
 * Shows the rate of an attached counter as text; the counter's signal drives each update, and the
 * counter can be exchanged at any time.
 */
#include "widgets/images/FPSWidget.h"
#include "core/language/LanguageContext.h"

#include <QGridLayout>
#include <QLabel>

FPSWidget::FPSWidget(FrameRateCounter* counter, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    label = new QLabel(this);
    layout->addWidget(label, 0, 0, Qt::AlignRight);
    setCounter(counter);
    frameRateChanged(0);
}

void FPSWidget::setCounter(FrameRateCounter* value)
{
    // Without this the former counter would go on writing to the label. The pointer is null if
    // that counter was deleted.
    if (counter)
        disconnect(counter, &FrameRateCounter::frameRateChanged, this,
                   &FPSWidget::frameRateChanged);
    counter = value;
    emit counterChanged(value);
    if (counter)
        connect(counter, &FrameRateCounter::frameRateChanged, this,
                &FPSWidget::frameRateChanged);
}

void FPSWidget::setSuffix(QString value)
{
    suffix = value;
}

QString FPSWidget::text() const
{
    return label->text();
}

void FPSWidget::frameRateChanged(double value)
{
    // Rates that arrive while hidden are dropped; the text stays until the next one.
    if (!isVisible())
        return;
    label->setText(LanguageContext::decimalText(value, 'f', 1) + suffix);
}
