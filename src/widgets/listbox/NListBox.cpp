/*
 * Turns a collection of objects into clickable item widgets and tracks one selected index. A
 * countChanged signal from the collection triggers rebuild, which discards the old widgets, asks
 * the delegate for new ones and resets the selection. Clicks come back through itemClicked, which
 * finds the wrapper's index and hands it to setSelectedIndex, where the selection signals are
 * sent. Collection index, wrapper index and grid position are the same number, and the code relies
 * on that.
 */
#include "widgets/listbox/NListBox.h"

#include "widgets/controls/ClickableWidget.h"
#include "widgets/factories/UIHelper.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>

NListBox::NListBox(QWidget* parent) : ContextableWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    innerGrid = new QGridLayout(content);
    innerGrid->setContentsMargins(0, 0, 0, 0);
    innerGrid->setHorizontalSpacing(0);
    innerGrid->setVerticalSpacing(0);
    scroll->setWidget(content);
    UIHelper::ChangeBackground(scroll, Qt::white);
    layout->addWidget(scroll, 0, 0);

    // Shares the grid cell with the scroll area and is created after it, so it is drawn on top.
    emptyLabel = new QLabel(this);
    emptyLabel->setAlignment(Qt::AlignCenter);
    emptyLabel->setWordWrap(true);
    emptyLabel->setContentsMargins(10, 10, 10, 10);
    emptyLabel->setStyleSheet("QLabel { color : #999}");
    layout->addWidget(emptyLabel, 0, 0, Qt::AlignCenter);

    // Owned here, unlike collections handed in later.
    setItems(new ObservableCollection(this));
}

void NListBox::setItems(ObservableCollection* collection)
{
    // Dropping the old connections first means that setting the same collection again does not
    // rebuild twice per change. The replaced collection is not deleted.
    if (items) {
        disconnect(items, &ObservableCollection::countChanged, this, &NListBox::rebuild);
        disconnect(items, &ObservableCollection::countChanged, this,
                   &NListBox::onItemsCountChanged);
    }
    items = collection;
    emit itemsChanged(collection);
    if (items) {
        connect(items, &ObservableCollection::countChanged, this, &NListBox::rebuild);
        connect(items, &ObservableCollection::countChanged, this, &NListBox::onItemsCountChanged,
                Qt::QueuedConnection);
    }
    rebuild();
    // A collection that arrives with items hides the empty text at once.
    onItemsCountChanged(count());
}

int NListBox::count() const
{
    return items ? items->count() : 0;
}

QObject* NListBox::at(int index) const
{
    return items ? items->at(index) : nullptr;
}

void NListBox::clear()
{
    if (items)
        items->clear();
}

ClickableWidget* NListBox::wrapperAt(int index) const
{
    return index >= 0 && index < wrappers.size() ? wrappers.at(index) : nullptr;
}

QWidget* NListBox::createItemWidget(QObject* data)
{
    // The value comes from the connected handler and is null when there is none; rebuild then
    // leaves the wrapper empty but still clickable.
    return emit itemCreateDelegate(data);
}

void NListBox::rebuild()
{
    connections.clear();
    emit internalRebuildStart();
    // Set directly, so changedSelectedItem and anythingSelected are not sent;
    // changedSelectedIndex(-1) follows once the new wrappers are in place.
    selectedIndex = -1;

    // The rebuild may run inside a wrapper's own click signal, so old wrappers are only
    // hidden here and deleted once control is back in the event loop.
    for (ClickableWidget* wrapper : std::as_const(wrappers)) {
        if (!wrapper)
            continue;
        innerGrid->removeWidget(wrapper);
        wrapper->hide();
        wrapper->deleteLater();
    }
    wrappers.clear();
    if (filler) {
        innerGrid->removeWidget(filler);
        delete filler;
        filler = nullptr;
    }
    // Stretches of an earlier, longer list would otherwise stay on their rows.
    for (int row = 0; row < innerGrid->rowCount(); ++row)
        innerGrid->setRowStretch(row, 0);
    // Both axes are reset, because a change of orientation moves the filler's stretch from one to
    // the other.
    for (int column = 0; column < innerGrid->columnCount(); ++column)
        innerGrid->setColumnStretch(column, 0);

    const bool vertical = orientation == Qt::Vertical;
    const int total = count();
    for (int i = 0; i < total; ++i) {
        QObject* object = items->at(i);
        if (!object) {
            wrappers.append(nullptr);
            continue;
        }
        QWidget* widget = createItemWidget(object);
        auto* wrapper = new ClickableWidget();
        // A one-pixel margin lets the highlight show as a frame around the item.
        if (widget)
            UIHelper::InsertToWidget(wrapper, widget, 1, Qt::Alignment());
        connections << connect(wrapper, &ClickableWidget::clicked, this, &NListBox::itemClicked);
        wrappers.append(wrapper);
        if (vertical) {
            innerGrid->addWidget(wrapper, i, 0);
            innerGrid->setRowStretch(i, 0);
        } else {
            innerGrid->addWidget(wrapper, 0, i);
            innerGrid->setColumnStretch(i, 0);
        }
    }

    // The filler takes the spare room after the items: three vertical items use rows 0 to 2 and it
    // stretches row 3, which keeps them packed at the start.
    filler = new QWidget();
    if (vertical) {
        innerGrid->addWidget(filler, total, 0);
        innerGrid->setRowStretch(total, 100);
    } else {
        innerGrid->addWidget(filler, 0, total);
        innerGrid->setColumnStretch(total, 100);
    }

    emit internalRebuildEnd();
    emit changedSelectedIndex(-1);
}

void NListBox::highlightOnly(ClickableWidget* chosen)
{
    for (ClickableWidget* wrapper : std::as_const(wrappers)) {
        if (wrapper && wrapper != chosen)
            wrapper->unhighlight();
    }
    if (chosen)
        chosen->highlight();
}

void NListBox::itemClicked(int clicks)
{
    auto* wrapper = qobject_cast<ClickableWidget*>(sender());
    // Done here as well, so the highlight is applied even when setSelectedIndex returns early for
    // an item already selected.
    highlightOnly(wrapper);
    const int index = int(wrappers.indexOf(wrapper));
    // sender() is null when this is not called through a signal. indexOf could then match the
    // entry of a null object, so the index alone is not enough. A wrapper already replaced by a
    // rebuild gives -1.
    if (!wrapper || index < 0)
        return;
    setSelectedIndex(index);
    // Sent after the selection is set, so a double click on an unselected item reports that item.
    if (clicks >= 2)
        emit selectedItemDoubleClicked(getSelectedItem());
}

void NListBox::setSelectedIndex(int index)
{
    // With 3 items, index 3 or -5 becomes -1, which means no selection.
    if (index < 0 || index >= count())
        index = -1;
    if (index == selectedIndex)
        return;
    selectedIndex = index;
    emit changedSelectedIndex(index);
    emit changedSelectedItem(at(index));
    emit anythingSelected(index >= 0);
    highlightOnly(wrapperAt(index));
}

QObject* NListBox::getSelectedItem() const
{
    return at(selectedIndex);
}

void NListBox::setSelectedItem(QObject* item)
{
    if (!items)
        return;
    const int index = items->indexOf(item);
    // An item that is not in the collection leaves the selection as it is; setSelectedIndex(-1)
    // clears it.
    if (index >= 0)
        setSelectedIndex(index);
}

void NListBox::setOrientation(Qt::Orientation value)
{
    if (orientation == value)
        return;
    orientation = value;
    emit changedOrientation(value);
    rebuild();
}

void NListBox::onContextChanged()
{
    if (auto* collection = qobject_cast<ObservableCollection*>(getContext())) {
        // If an item was selected, clearing it while the old collection is still set sends the
        // full set of selection signals, which rebuild alone does not. A context of another type
        // leaves the list untouched.
        setSelectedIndex(-1);
        setItems(collection);
    }
}

void NListBox::onItemsCountChanged(int count)
{
    emptyLabel->setVisible(count < 1);
}

void NListBox::setEmptyListText(QString text)
{
    emptyLabel->setText(text);
}

void NListBox::setBackgroundAndBorder(QColor background, unsigned char borderWidth,
                                      QColor borderColor)
{
    UIHelper::ChangeBackground(scroll, background);
    const QString color = background == QColor(Qt::transparent) ? QStringLiteral("transparent")
                                                                 : background.name();
    const QString border = borderWidth == 0
        ? QStringLiteral("0")
        : QString::number(borderWidth) + QStringLiteral("px solid ") + borderColor.name();
    // The last rule is needed because the content rule also matches the scroll bars, which sit two
    // levels below the scroll area.
    scroll->setStyleSheet("QScrollArea { background: " + color + "; border: " + border
                          + "; } QScrollArea > QWidget > QWidget { background: " + color
                          + "; }                             "
                            "QScrollArea > QWidget > QScrollBar { background: palette(base)}");
}

void NListBox::setBackground(QColor background)
{
    setBackgroundAndBorder(background, 0, Qt::black);
}

void NListBox::setTransparentBackground()
{
    setBackgroundAndBorder(Qt::transparent, 0, Qt::black);
}
