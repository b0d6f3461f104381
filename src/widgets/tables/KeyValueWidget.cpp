/*
 * Mirrors a key-value file in a table of text editors and writes edits back as they are typed.
 * Parallel lists hold the editors, buttons and file keys by row, and rebuild() is the one place
 * that fills them and creates rows. Writes from an editor block the file's signals, so they do not
 * return as a refresh or rebuild while the user types. Changes from elsewhere arrive by signal: a
 * changed value updates one editor, a changed set of keys rebuilds the table.
 */
#include "widgets/tables/KeyValueWidget.h"

#include "core/kv/KeyValueFile.h"
#include "widgets/editors/TextEditAdapter.h"
#include "widgets/factories/UIHelper.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextDocument>

namespace {

const QString Red = QStringLiteral("color: red");
constexpr int MinimumRowHeight = 30;

// A document 17 high needs 23 without a horizontal scroll bar and 37 with a visible one 14 high.
// Callers raise the result to MinimumRowHeight, so the first case still gives a row of 30.
int editorHeight(const TextEditAdapter* editor)
{
    const QScrollBar* bar = editor->horizontalScrollBar();
    return int(editor->document()->size().height()) + 6 + (bar->isVisible() ? bar->height() : 0);
}

} // namespace

KeyValueWidget::KeyValueWidget(KeyValueFile* keyValueFile, QWidget* parent)
    : QWidget(parent), file(keyValueFile)
{
    setStyleSheet(QStringLiteral("QTextEdit { border: 1px solid #FFF; background: #FFF; "
                                 "margin: 2px; } QTextEdit:focus { border: 1px solid #258}"));
    table = new QTableWidget();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(table);
    setContentsMargins(0, 0, 0, 0);
    table->setColumnCount(3);
    table->setWordWrap(true);
    table->verticalHeader()->hide();
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    table->setBaseSize(20, 20);
    header->resizeSection(2, 16);

    if (file) {
        // Queued, so the refresh runs from the event loop and the key may have been removed by
        // then; refreshValue ignores keys without a row.
        connect(file, &KeyValueFile::valueChanged, this, &KeyValueWidget::refreshValue,
                Qt::QueuedConnection);
        // Direct, so the rows and fileKeys already match the file again when the emitting call
        // goes on.
        connect(file, &KeyValueFile::itemsChanged, file, [this]() { rebuild(); },
                Qt::DirectConnection);
        connect(file, &KeyValueFile::loaded, file, [this]() { rebuild(); },
                Qt::DirectConnection);
    }
    rebuild();
}

// The editor has no parent until setCellWidget hands it to the table. Lines do not wrap and there
// is no vertical scroll bar, because the row grows with the text instead.
TextEditAdapter* KeyValueWidget::makeEditor(const QString& text) const
{
    auto* editor = new TextEditAdapter();
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor->setLineWrapMode(QTextEdit::NoWrap);
    editor->setWordWrapMode(QTextOption::NoWrap);
    // Plain text: a key or value holding "<" or "&" is not markup.
    editor->setPlainText(text);
    return editor;
}

void KeyValueWidget::rebuild()
{
    qDebug() << "Rebuilding";
    // Cut first, so that editors on their way out cannot call handlers whose row numbers and lists
    // are about to become invalid.
    connections.clear();
    // Removed rows hand their cell widgets to deleteLater, so a button whose
    // click caused this rebuild outlives its handler.
    table->clearContents();
    table->setRowCount(0);
    keyEdits.clear();
    valueEdits.clear();
    deleteButtons.clear();
    fileKeys.clear();
    newKeyEdit = nullptr;
    plusButton = nullptr;

    table->setHorizontalHeaderLabels({tr("Ключ"), tr("Значение"), QString()});
    table->setBaseSize(30, 30);
    table->horizontalHeader()->resizeSection(2, 30);
    // Without a file the table keeps its headers but gets no rows, not even the one for a new key.
    if (!file)
        return;

    for (const QString& key : file->keys()) {
        const int row = table->rowCount();
        table->insertRow(row);
        TextEditAdapter* keyEdit = makeEditor(key);
        TextEditAdapter* valueEdit = makeEditor(file->getValue(key));
        QPushButton* remove = UIHelper::GenerateSvgButton(QStringLiteral(":/icons/delete.svg"),
                                                          QSize(24, 24), QSize(30, 30));
        auto* cell = new QWidget();
        UIHelper::InsertToWidget(cell, remove, 0, Qt::AlignLeft | Qt::AlignTop);
        remove->hide();
        keyEdits.append(keyEdit);
        valueEdits.append(valueEdit);
        deleteButtons.append(remove);
        fileKeys.append(key);
        table->setCellWidget(row, 0, keyEdit);
        table->setCellWidget(row, 1, valueEdit);
        table->setCellWidget(row, 2, cell);

        // The handlers capture the row number and look up the key when they run. The number stays
        // right because rows are added and removed only by a rebuild, and the key may have been
        // renamed since.
        connections << connect(remove, &QPushButton::clicked, remove, [this, row]() {
            file->removeKey(fileKeys.at(row));
        });
        connections << connect(keyEdit, &QTextEdit::textChanged, keyEdit,
                               [this, row]() { checkKey(row); });
        connections << connect(keyEdit, &TextEditAdapter::focusGained, keyEdit,
                               [this, row]() { showRow(row); });
        connections << connect(valueEdit, &TextEditAdapter::focusGained, valueEdit,
                               [this, row]() { showDeleteButton(row); });
        connections << connect(valueEdit, &TextEditAdapter::resized, valueEdit,
                               [this, row]() { fitRow(row); });
        connections << connect(valueEdit, &QTextEdit::textChanged, valueEdit,
                               [this, row, valueEdit]() {
                                   fitRow(row);
                                   const QSignalBlocker blocker(file);
                                   file->setValue(fileKeys.at(row), valueEdit->toPlainText());
                               });
        // Called after the cell widgets are set, because the row height is taken from them.
        fitRow(row);
    }

    const int last = table->rowCount();
    table->insertRow(last);
    // Kept out of keyEdits, so fitRow and getMapFromTable pass this row by and its height is set
    // separately.
    newKeyEdit = makeEditor(QString());
    newKeyEdit->setPlaceholderText(tr("Новый"));
    plusButton = new QPushButton(tr("+"));
    plusButton->setFixedSize(30, 30);
    plusButton->hide();
    auto* plusCell = new QWidget();
    auto* box = new QHBoxLayout(plusCell);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(plusButton);
    table->setCellWidget(last, 0, newKeyEdit);
    table->setCellWidget(last, 1, plusCell);
    table->setRowHeight(last, qMax(MinimumRowHeight, editorHeight(newKeyEdit)));
    connections << connect(newKeyEdit, &QTextEdit::textChanged, newKeyEdit,
                           [this]() { checkNewKey(); });
    connections << connect(plusButton, &QPushButton::clicked, plusButton, [this]() {
        file->setValue(newKeyEdit->toPlainText(), QString());
    });
}

// Reads what the editors show, so a red key appears here although the file does not have it.
QMap<QString, QString> KeyValueWidget::getMapFromTable() const
{
    QMap<QString, QString> map;
    const qsizetype rows = qMin(keyEdits.size(), valueEdits.size());
    for (qsizetype row = 0; row < rows; ++row)
        map.insert(keyEdits.at(row)->toPlainText(), valueEdits.at(row)->toPlainText());
    return map;
}

// Gives both editors of a row the height of the taller one. A row number outside the lists yields
// null pointers and is ignored.
void KeyValueWidget::fitRow(int row)
{
    TextEditAdapter* keyEdit = keyEdits.value(row);
    TextEditAdapter* valueEdit = valueEdits.value(row);
    if (!keyEdit || !valueEdit)
        return;
    const int height =
        qMax(MinimumRowHeight, qMax(editorHeight(keyEdit), editorHeight(valueEdit)));
    keyEdit->setFixedHeight(height);
    valueEdit->setFixedHeight(height);
    table->resizeRowToContents(row);
}

// With keys a and b, changing a to ab moves its value to ab in the file. Changing it to b only
// turns the editor red, and the file keeps a; typing on to bc then renames a to bc. Returning to a
// clears the red without a write.
void KeyValueWidget::checkKey(int row)
{
    TextEditAdapter* keyEdit = keyEdits.value(row);
    if (!keyEdit)
        return;
    fitRow(row);
    const QString key = keyEdit->toPlainText();
    const bool taken = key != fileKeys.at(row) && file->containsKey(key);
    if (!taken && key != fileKeys.at(row)) {
        // Renames the row's key in the file. Built from the file, not the table,
        // so another row whose editor shows a taken key loses nothing.
        QMap<QString, QString> map;
        for (const QString& existing : file->keys())
            map.insert(existing, file->getValue(existing));
        map.insert(key, map.take(fileKeys.at(row)));
        // The signals of setMap must not lead to a rebuild here, as that would replace the editor
        // being typed in.
        const QSignalBlocker blocker(file);
        file->setMap(map);
        // Later edits of this row look up the file by this key, so it has to follow the rename.
        // The row keeps its place even if the new key sorts elsewhere.
        fileKeys[row] = key;
    }
    keyEdit->setStyleSheet(taken ? Red : QString());
}

void KeyValueWidget::showRow(int row)
{
    table->selectRow(row);
    showDeleteButton(row);
}

// At most one delete button is visible, that of the row whose editor last got the focus.
void KeyValueWidget::showDeleteButton(int row)
{
    for (int i = 0; i < deleteButtons.size(); ++i)
        deleteButtons.at(i)->setVisible(i == row);
}

void KeyValueWidget::refreshValue(const QString& key)
{
    const qsizetype row = fileKeys.indexOf(key);
    if (row < 0 || row >= valueEdits.size())
        return;
    const QString value = file->getValue(key);
    // Setting equal text again would reset the cursor and the undo history of an editor in use.
    if (valueEdits.at(row)->toPlainText() != value)
        valueEdits.at(row)->setPlainText(value);
}

// The add button shows only for a key that is neither blank nor already in the file, so adding
// cannot overwrite an existing value with an empty one.
void KeyValueWidget::checkNewKey()
{
    const QString key = newKeyEdit->toPlainText().trimmed();
    const bool taken = !key.isEmpty() && file->containsKey(key);
    newKeyEdit->setStyleSheet(taken ? Red : QString());
    plusButton->setVisible(!key.isEmpty() && !taken);
    table->setRowHeight(table->rowCount() - 1,
                        qMax(MinimumRowHeight, editorHeight(newKeyEdit)));
}
