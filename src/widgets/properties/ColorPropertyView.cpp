/*
 * Shows a colour as a swatch button with its code beside it and edits it in a non-modal dialog. A
 * click on the swatch opens the dialog, and a colour accepted there goes to the description and
 * into metaValueChanged, which updates swatch, code and reset button. Swatch and dialog sit in
 * guarded pointers that turn null when the widget is deleted, so they are tested before use.
 */
#include "widgets/properties/ColorPropertyView.h"

#include "core/settings/AbstractMetaDescription.h"

#include <QColor>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

ColorPropertyView::ColorPropertyView(AbstractMetaDescription* description, QWidget* parent)
    : BasePropertyView(description, parent)
{
    if (!description)
        return;
    swatch = new QPushButton();
    adoptEditor(swatch);
    swatch->setFixedSize(20, 20);
    swatch->setAutoFillBackground(true);
    connect(swatch, &QPushButton::clicked, this, &ColorPropertyView::openDialog);
    codeLabel = new QLabel();
    auto* grid = new QGridLayout();
    grid->addWidget(swatch, 0, 0);
    grid->addWidget(codeLabel, 0, 1);
    editingLayout->insertLayout(0, grid, 0);
    metaValueChanged(description->getValue());
}

QColorDialog* ColorPropertyView::lastDialog() const
{
    return dialog;
}

void ColorPropertyView::openDialog()
{
    // Only the newest dialog stays; an older one still open is closed and goes.
    if (dialog)
        dialog->deleteLater();
    dialog = new QColorDialog(this);
    connect(dialog, &QColorDialog::colorSelected, this, [this](const QColor& color) {
        description->setValue(QVariant(color));
        // The view hears of the change only from the event loop, so the new colour is shown here
        // at once.
        metaValueChanged(QVariant(color));
    });
    if (description->specialType.contains(QLatin1String("Alpha")))
        dialog->setOption(QColorDialog::ShowAlphaChannel, true);
    // colorSelected comes only when the user accepts the dialog, so setting the starting colour
    // writes nothing.
    dialog->setCurrentColor(description->getValue().value<QColor>());
    dialog->setModal(false);
    dialog->show();
}

void ColorPropertyView::metaValueChanged(QVariant value)
{
    const QString code = value.toString();
    if (swatch) {
        swatch->update();
        swatch->setStyleSheet(QStringLiteral("border: 1px solid #000000; background-color:")
                              + code + QStringLiteral(";"));
    }
    if (codeLabel)
        codeLabel->setText(code.toUpper());
    // Compared as colours, not as text: a default of "red" matches a stored #ff0000.
    setDefaultButtonChecked(value.value<QColor>() == QColor::fromString(description->defaultText));
}

void ColorPropertyView::paintEvent(QPaintEvent* event)
{
    BasePropertyView::paintEvent(event);
    if (!swatch)
        return;
    // A chequer under the swatch lets a translucent colour show as such.
    const QRect area(swatch->mapTo(this, QPoint(0, 0)), swatch->size());
    // A 20 by 20 swatch gets two grey squares of 10 by 10, top left and bottom right, over white.
    // The view paints before its children, so the swatch lies on top.
    const int halfWidth = area.width() / 2;
    const int halfHeight = area.height() / 2;
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    painter.fillRect(area, Qt::white);
    painter.fillRect(QRect(area.topLeft(), QSize(halfWidth, halfHeight)), QColor(0xCC, 0xCC, 0xCC));
    painter.fillRect(QRect(area.topLeft() + QPoint(halfWidth, halfHeight),
                           QSize(halfWidth, halfHeight)),
                     QColor(0xCC, 0xCC, 0xCC));
}
