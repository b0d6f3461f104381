/*
 * Turns the copy and paste shortcuts into clipboard exchange for a table widget. Copying writes
 * the selected cells in two formats at once, and pasting checks the shape of the clipboard text
 * completely before it replaces the table's contents. Other keys go on to the item view.
 */
#include "widgets/tables/QTableWidgetWithCopyPaste.h"

#include "core/app/AppHelper.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>

#include <algorithm>
#include <memory>

QTableWidgetWithCopyPaste::QTableWidgetWithCopyPaste(QWidget* parent) : QTableWidget(parent) {}

QTableWidgetWithCopyPaste::QTableWidgetWithCopyPaste(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent)
{
}

void QTableWidgetWithCopyPaste::allowPaste(bool allowed)
{
    pasteAllowed = allowed;
}

void QTableWidgetWithCopyPaste::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Paste)) {
        // The shortcut is consumed even when pasting is off, so it does not reach the base class.
        if (pasteAllowed)
            paste();
    } else {
        QAbstractItemView::keyPressEvent(event);
    }
}

void QTableWidgetWithCopyPaste::copy()
{
    QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty())
        return;
    // Index order is by row, then column. The loop below relies on it, since it starts a new line
    // wherever the row changes.
    std::sort(indexes.begin(), indexes.end());

    // The style rule makes spreadsheets keep a <br> inside its cell instead of starting a new row.
    QString html = QStringLiteral(
        "<html><style>br{mso-data-placement:same-cell;}</style><table><tr><td>");
    QString text;
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const QString cell = model()->data(indexes.at(i), Qt::DisplayRole).toString();
        html += QString(cell).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        text += cell;
        if (i + 1 == indexes.size())
            break;
        // Cells a and b in one row and c in the next give "a\tb\nc". Unselected cells between two
        // selected ones leave no gap.
        if (indexes.at(i + 1).row() == indexes.at(i).row()) {
            html += QStringLiteral("</td><td>");
            text += QLatin1Char('\t');
        } else {
            html += QStringLiteral("</td></tr><tr><td>");
            text += QLatin1Char('\n');
        }
    }
    html += QStringLiteral("</td></tr>");

    auto mime = std::make_unique<QMimeData>();
    mime->setHtml(html);
    mime->setText(text);
    // The clipboard takes ownership of the data, hence the release.
    QApplication::clipboard()->setMimeData(mime.release(), QClipboard::Clipboard);
}

void QTableWidgetWithCopyPaste::paste()
{
    const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || mime->hasHtml())
        return;
    static const QRegularExpression separators(QStringLiteral("\n|\t"));
    const QString text = mime->text();
    QStringList cells = text.split(separators, Qt::KeepEmptyParts);
    // A closing line feed leaves an empty last part: "a\tb\nc\td\n" splits into five parts, and
    // four remain for 2 rows of 2 columns.
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();

    // Spreadsheets end every row with a line feed; text copied elsewhere may not end its
    // last row so, and a single row may have none at all.
    qsizetype rows = text.count(QLatin1Char('\n'));
    if (!text.endsWith(QLatin1Char('\n')) && !text.isEmpty())
        ++rows;
    // Rows must be equally long: "a\tb\nc" has 3 cells in 2 rows and is refused.
    if (rows == 0 || cells.isEmpty() || cells.size() % rows != 0) {
        AppHelper::warningMessage(
            tr("Invalid clipboard data, unable to perform paste operation."), tr("Error"),
            QMessageBox::Critical);
        return;
    }
    const qsizetype columns = cells.size() / rows;
    if (columnCount() != columns) {
        AppHelper::warningMessage(tr("Invalid clipboard data, incorrect number of columns."),
                                  tr("Error"), QMessageBox::Critical);
        return;
    }
    // Nothing was changed up to here. Surplus rows are dropped, and setItem replaces the items in
    // the remaining ones.
    setRowCount(int(rows));
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j)
            setItem(i, j, new QTableWidgetItem(cells.at(i * columns + j)));
    }
}
