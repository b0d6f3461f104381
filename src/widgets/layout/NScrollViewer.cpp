/*
 * Shows a run of widgets in a scroll area and lays a placeholder over it while the run is empty.
 * Item calls are passed to the stack panel, which holds the list and the layout; the viewer keeps
 * no list of its own. Adding, removing, clearing and the destruction of an item each end in
 * checkPlaceholder, which reads the panel's count. The scroll area and the placeholder share one
 * grid cell, so neither pushes the other aside.
 */
#include "widgets/layout/NScrollViewer.h"

#include "widgets/factories/UIHelper.h"
#include "widgets/layout/NStackPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>

NScrollViewer::NScrollViewer(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    UIHelper::ChangeBackground(this, Qt::transparent);
    setContentsMargins(0, 0, 0, 0);
    stackPanel = new NStackPanel(orientation);
    scrollArea = new QScrollArea(this);
    scrollArea->setWidgetResizable(true);
    scrollArea->setWidget(stackPanel);
    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(scrollArea, 0, 0);
}

NScrollViewer::~NScrollViewer()
{
    // Items still in the panel are destroyed later, with the child widgets, so their signals are
    // cut while this object is still whole.
    for (int i = 0; i < stackPanel->count(); ++i)
        disconnect(stackPanel->at(i), &QObject::destroyed, this, nullptr);
}

void NScrollViewer::add(QWidget* widget)
{
    // The panel makes its own connection to destroyed here and drops the item at once; the queued
    // call below then reads a count without it. When the only item is deleted, the count is 0 and
    // the placeholder shows.
    stackPanel->add(widget);
    if (widget) {
        // An item deleted by its owner may leave the list empty.
        connect(widget, &QObject::destroyed, this, &NScrollViewer::checkPlaceholder,
                Qt::QueuedConnection);
    }
    checkPlaceholder();
}

void NScrollViewer::remove(QWidget* widget)
{
    if (widget)
        disconnect(widget, &QObject::destroyed, this, nullptr);
    stackPanel->remove(widget);
    checkPlaceholder();
}

void NScrollViewer::clear()
{
    for (int i = 0; i < stackPanel->count(); ++i)
        disconnect(stackPanel->at(i), &QObject::destroyed, this, nullptr);
    stackPanel->clear();
    checkPlaceholder();
}

int NScrollViewer::count() const
{
    return stackPanel->count();
}

QWidget* NScrollViewer::itemAt(int index) const
{
    return stackPanel->at(index);
}

void NScrollViewer::checkPlaceholder()
{
    if (placeholder)
        placeholder->setVisible(stackPanel->count() == 0);
}

void NScrollViewer::setItemAlignment(QWidget* widget, Qt::Alignment alignment)
{
    stackPanel->setItemAlignment(widget, alignment);
}

void NScrollViewer::setItemAlignmentByIndex(int index, Qt::Alignment alignment)
{
    stackPanel->setItemAlignmentByIndex(index, alignment);
}

void NScrollViewer::setItemPadding(int padding)
{
    stackPanel->setItemPadding(padding);
}

void NScrollViewer::setItemPadding(int left, int top, int right, int bottom)
{
    stackPanel->setItemPadding(left, top, right, bottom);
}

void NScrollViewer::setSpacing(int spacing)
{
    stackPanel->setSpacing(spacing);
}

void NScrollViewer::setItemVisible(int index, bool visible)
{
    // A hidden item still counts, so hiding all of them does not bring up the placeholder.
    if (QWidget* widget = stackPanel->at(index))
        widget->setVisible(visible);
}

void NScrollViewer::setPlaceholderWidget(QWidget* widget, Qt::Alignment alignment)
{
    if (placeholder) {
        grid->removeWidget(placeholder);
        delete placeholder;
        placeholder = nullptr;
    }
    placeholder = widget;
    if (widget)
        grid->addWidget(widget, 0, 0, alignment);
    checkPlaceholder();
}

// placement positions the label within the viewer, while textAlignment acts inside the label. The
// returned label belongs to the viewer and is valid only until another placeholder replaces it.
QLabel* NScrollViewer::setPlaceholderText(const QString& text, Qt::Alignment placement,
                                          Qt::Alignment textAlignment, QString objectName,
                                          int margin)
{
    auto* label = new QLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setContentsMargins(margin, margin, margin, margin);
    label->setAlignment(textAlignment);
    setPlaceholderWidget(label, placement);
    return label;
}

void NScrollViewer::setBackgroundAndBorder(QColor background, unsigned char borderWidth,
                                           QColor borderColor, bool darkContent)
{
    UIHelper::ChangeBackground(scrollArea, background);
    // name() writes #rrggbb without alpha, so Qt::transparent would come out as #000000, an opaque
    // black.
    const QString color = background == QColor(Qt::transparent) ? QStringLiteral("transparent")
                                                                : background.name();
    // Width 2 with red gives "2px solid #ff0000"; width 0 gives "0" and the border colour is not
    // used.
    const QString border = borderWidth == 0 ? QStringLiteral("0")
                                            : QString::number(borderWidth)
                                                  + QStringLiteral("px solid ")
                                                  + borderColor.name();
    QString sheet = QStringLiteral("QScrollArea { background: ") + color
                    + QStringLiteral("; border: ") + border
                    + QStringLiteral("; } QScrollArea > QWidget > QWidget { background: ") + color
                    + QStringLiteral("; } ");
    // This rule has the same selector as the one above and comes later, so it wins: the content
    // turns black while the scroll area keeps its own colour.
    if (darkContent)
        sheet += QStringLiteral("QScrollArea > QWidget > QWidget { background: #000}");
    scrollArea->setStyleSheet(sheet);
}

void NScrollViewer::setBackground(QColor color, bool darkContent)
{
    setBackgroundAndBorder(color, 0, Qt::black, darkContent);
}

void NScrollViewer::setTransparentBackground(bool darkContent)
{
    setBackgroundAndBorder(Qt::transparent, 0, Qt::black, darkContent);
}
