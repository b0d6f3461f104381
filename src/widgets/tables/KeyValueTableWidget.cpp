/*
 * Keeps a map of strings, a table showing it and a text file in step. Loading fills the map from
 * the file and the table from the map; after that a cell edit updates the map, rewrites the whole
 * file and emits dataChanged. The map is what gets saved, so a change made to the table counts
 * only once it has reached the map.
 */
#include "widgets/tables/KeyValueTableWidget.h"

#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTextStream>

KeyValueTableWidget::KeyValueTableWidget(QString filePath, bool saveOnDestroy, QWidget* parent)
    : QWidget(parent), filePath(filePath), saveOnDestroy(saveOnDestroy)
{
    table = new QTableWidget(1, 2, this);
    layout = new QGridLayout(this);
    layout->addWidget(table);
    table->setHorizontalHeaderLabels({tr("Key/Name"), tr("Value")});
    load();
    // Connected after loading, so filling the table does not write the file back.
    connect(table, &QTableWidget::cellChanged, this, &KeyValueTableWidget::onCellChanged);
}

KeyValueTableWidget::~KeyValueTableWidget()
{
    if (saveOnDestroy)
        save();
}

void KeyValueTableWidget::load()
{
    QFile file(filePath);
    if (file.exists() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream stream(&file);
        while (!stream.atEnd()) {
            const QString key = stream.readLine();
            // A file with an odd number of lines ends in a key without a value, which is then read
            // as empty. A key that occurs twice keeps its later value.
            const QString value = stream.atEnd() ? QString() : stream.readLine();
            values.insert(key, value);
        }
    }
    int row = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it, ++row) {
        table->setItem(row, 0, new QTableWidgetItem(it.key()));
        table->setItem(row, 1, new QTableWidgetItem(it.value()));
        // Grows the table one step ahead: after row 0 there are two rows, so the next entry has a
        // place and one empty row remains at the end. Rows come in key order, as QMap sorts them.
        table->setRowCount(row + 2);
    }
}

bool KeyValueTableWidget::save()
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qWarning() << "Cannot write key/value file" << filePath << file.errorString();
        return false;
    }
    QTextStream stream(&file);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        stream << it.key() << '\n' << it.value() << '\n';
    // The stream buffers its output, so a failed write may show in the status only after the
    // flush.
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        qWarning() << "Writing key/value file failed" << filePath << file.errorString();
        return false;
    }
    return true;
}

void KeyValueTableWidget::onCellChanged(int row, int col)
{
    const QTableWidgetItem* keyItem = table->item(row, 0);
    const QTableWidgetItem* valueItem = table->item(row, 1);
    QString key;
    QString value;
    if (col != 0) {
        // A value typed before its key has nothing to be stored under yet. It stays in the table
        // and is picked up by the other branch once the key is entered.
        if (!keyItem)
            return;
        key = keyItem->text();
        value = valueItem ? valueItem->text() : QString();
    } else {
        key = keyItem ? keyItem->text() : QString();
        value = valueItem ? valueItem->text() : QString();
        if (row == table->rowCount() - 1)
            table->setRowCount(table->rowCount() + 1);
    }
    values.insert(key, value);
    save();
    emit dataChanged();
}

void KeyValueTableWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        QTableWidgetItem* current = table->currentItem();
        if (current) {
            if (table->currentColumn() != 0) {
                // Changing the text emits cellChanged, so onCellChanged stores and saves the
                // cleared value.
                current->setText(QString());
            } else {
                // Has to precede removeRow, which deletes the item that holds the key.
                values.remove(current->text());
                table->removeRow(table->currentRow());
                // Written at once, so a removed entry cannot come back with the next start.
                save();
            }
        }
    }
    event->accept();
    emit dataChanged();
}
