/*
 * Keeps the table's rows, the key list and the value hash in step while the user edits in embedded
 * editors. Inserting a row stores the pair and wires its two editors; losing focus then commits a
 * key or value back to the store, and typing in a value resizes its row. A position in keys equals
 * the table row, while values is looked up by key, so rows have to be added and removed through
 * these methods.
 */
#include "widgets/tables/MultilineKeyValueTable.h"

#include "core/app/AppHelper.h"
#include "widgets/editors/LineEditAdapter.h"
#include "widgets/editors/TextEditAdapter.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTextDocument>

MultilineKeyValueTable::MultilineKeyValueTable(QWidget* parent) : QTableWidget(parent)
{
    setColumnCount(2);
    setHorizontalHeaderLabels({tr("Key"), tr("Value")});
    setSelectionBehavior(QAbstractItemView::SelectRows);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void MultilineKeyValueTable::insertMultilineRow(int row, QString key, QString value)
{
    // Clamping keeps this a valid insert position: with 3 rows, 9 becomes 3 and appends, while -2
    // becomes 0.
    row = qBound(0, row, rowCount());
    insertRow(row);
    keys.insert(row, key);
    values.insert(key, value);

    auto* keyEdit = new LineEditAdapter();
    keyEdit->setText(key);
    auto* valueEdit = new TextEditAdapter();
    valueEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    valueEdit->setWordWrapMode(QTextOption::NoWrap);
    valueEdit->setLineWrapMode(QTextEdit::NoWrap);
    // Plain text: a value holding "<" or "&" is not markup.
    valueEdit->setPlainText(value);

    // Focus inside a cell widget does not move the table's current cell, so these handlers do. The
    // editor is also the context object, which ends the connection with it.
    connect(keyEdit, &LineEditAdapter::focusGained, keyEdit, [this, keyEdit]() {
        setCurrentCell(rowOf(keyEdit, 0), 0);
    });
    connect(valueEdit, &TextEditAdapter::focusGained, valueEdit, [this, valueEdit]() {
        setCurrentCell(rowOf(valueEdit, 1), 1);
    });
    connect(valueEdit, &QTextEdit::textChanged, valueEdit,
            [this, valueEdit]() { fitValueEditor(valueEdit); });
    connect(valueEdit, &TextEditAdapter::focusLost, valueEdit,
            [this, valueEdit]() { commitValue(valueEdit); });
    connect(keyEdit, &LineEditAdapter::focusLost, keyEdit,
            [this, keyEdit]() { commitKey(keyEdit); });

    setCellWidget(row, 0, keyEdit);
    setCellWidget(row, 1, valueEdit);
}

void MultilineKeyValueTable::addPair(QString key, QString value)
{
    insertMultilineRow(rowCount(), std::move(key), std::move(value));
}

void MultilineKeyValueTable::removeMultilineRow(int row)
{
    if (row < 0 || row >= keys.size())
        return;
    removeRow(row);
    // The key is read from keys here, so its entry there must go last.
    values.remove(keys.at(row));
    keys.removeAt(row);
}

LineEditAdapter* MultilineKeyValueTable::keyEditor(int row) const
{
    return qobject_cast<LineEditAdapter*>(cellWidget(row, 0));
}

TextEditAdapter* MultilineKeyValueTable::valueEditor(int row) const
{
    return qobject_cast<TextEditAdapter*>(cellWidget(row, 1));
}

int MultilineKeyValueTable::rowOf(const QWidget* editor, int column) const
{
    for (int row = 0; row < rowCount(); ++row)
        if (cellWidget(row, column) == editor)
            return row;
    return -1;
}

void MultilineKeyValueTable::fitValueEditor(TextEditAdapter* editor)
{
    const QScrollBar* bar = editor->horizontalScrollBar();
    const double scroll = bar->isVisible() ? bar->height() : 0;
    // The vertical bar is off, so the editor must be as tall as its text: a 40-pixel document with
    // a visible 15-pixel horizontal bar gives 55.
    editor->setFixedHeight(int(editor->document()->size().height() + scroll));
    const int row = rowOf(editor, 1);
    if (row >= 0)
        resizeRowToContents(row);
}

void MultilineKeyValueTable::commitValue(TextEditAdapter* editor)
{
    const int row = rowOf(editor, 1);
    if (row < 0 || row >= keys.size())
        return;
    values.insert(keys.at(row), editor->toPlainText());
    emit changed();
}

void MultilineKeyValueTable::commitKey(LineEditAdapter* editor)
{
    const int row = rowOf(editor, 0);
    if (row < 0 || row >= keys.size())
        return;
    const QString newKey = editor->text();
    const QString oldKey = keys.at(row);
    if (newKey == oldKey)
        return;
    // Refused before anything is stored: the old key stays in keys while the editor still shows
    // the rejected text.
    if (values.contains(newKey)) {
        AppHelper::warningMessage(tr("Define different key!"), tr("Key already exists!"),
                                  QMessageBox::Warning);
        editor->setFocus();
        return;
    }
    // take removes the old entry and hands over its value: renaming b to c turns {a:1, b:2} into
    // {a:1, c:2}, and the row keeps its place.
    values.insert(newKey, values.take(oldKey));
    keys[row] = newKey;
    emit changed();
}
