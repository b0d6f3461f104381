/*
 * Exercises copy and paste between a table and the clipboard, a table widget that edits a
 * key/value file, and a window that announces its closing. The cases press real key combinations,
 * then compare the clipboard, the cells, the file on disk and the signal counts. Copy and paste
 * cases share the application's clipboard, so each one fills it before reading it. The helpers
 * turn tables and files into plain values that can be compared in one step.
 */
#include "support/TestMain.h"

#include "support/MessageBoxCatcher.h"

#include "widgets/tables/BasicWindow.h"
#include "widgets/tables/KeyValueTableWidget.h"
#include "widgets/tables/QTableWidgetWithCopyPaste.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// The caller must pass the item to a table, which then owns it.
QTableWidgetItem* item(const QString& text)
{
    return new QTableWidgetItem(text);
}

// Lists the cells row by row. A cell without an item reads "-", which keeps it apart from an item
// whose text is empty.
QStringList tableTexts(const QTableWidget& table)
{
    QStringList texts;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            texts << (table.item(r, c) ? table.item(r, c)->text() : QStringLiteral("-"));
    return texts;
}

// Offers plain text and no HTML, as opposed to what the table's own copy puts there. The clipboard
// takes ownership of the mime data.
void setClipboardText(const QString& text)
{
    auto* mime = new QMimeData;
    mime->setText(text);
    QApplication::clipboard()->setMimeData(mime);
}

// Returns a marker for a file that cannot be opened, so a missing file does not compare equal to
// an empty one.
QString readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(file.readAll());
}

// QVERIFY returns from the function it stands in, so a failure here ends this helper but not its
// caller; it also needs a void return type. The content reaches the disk when the QFile is
// destroyed.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A key/value file with the given content in a folder of its own.
struct KeyValueFile
{
    explicit KeyValueFile(const QByteArray& content)
    {
        // The member initialisers have run by now, so the folder exists and the path is set.
        writeFile(path, content);
    }
    QString read() const { return readFile(path); }

    // Must stay declared before path, whose initialiser uses it; members are initialised in the
    // order of declaration. Destroying it removes the folder.
    QTemporaryDir dir;
    QString path = dir.filePath("values.txt");
};

} // namespace

class TestTables : public QObject
{
    Q_OBJECT
private slots:
    void copyWritesHtmlAndText_data();
    void copyWritesHtmlAndText();
    void pasteFillsTable_data();
    void pasteFillsTable();
    void pasteRefusesBadShapes_data();
    void pasteRefusesBadShapes();
    void pasteIgnoresOwnHtmlAndDisabledPaste();

    void keyValueFileLoadsWithEmptyRow();
    void typingKeyAddsRowAndSaves();
    void deleteClearsValueOrRemovesEntry();
    void deleteWithoutItemDoesNothing();
    void saveOnDestroy_data();
    void saveOnDestroy();

    void basicWindowAnnouncesClosing();
};

// A selection is given as QRect(first column, first row, columns, rows), so QRect(0, 2, 2, 1)
// means both cells of the third row. The htmlCells column leaves out the outermost tags, which the
// test adds itself.
void TestTables::copyWritesHtmlAndText_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("htmlCells");
    QTest::newRow("2 x 2") << QRect(0, 0, 2, 2) << "a\tb\nc\td"
                           << "a</td><td>b</td></tr><tr><td>c</td><td>d";
    QTest::newRow("single cell") << QRect(1, 1, 1, 1) << "d" << "d";
    // A line break within a cell stays a line feed in the text but becomes <br> in the HTML.
    QTest::newRow("line break") << QRect(0, 2, 2, 1) << "line 1\nline 2\tz"
                                << "line 1<br>line 2</td><td>z";
}

void TestTables::copyWritesHtmlAndText()
{
    QFETCH(QRect, selection);
    QFETCH(QString, text);
    QFETCH(QString, htmlCells);
    QTableWidgetWithCopyPaste table(3, 2);
    table.setItem(0, 0, item("a"));
    table.setItem(0, 1, item("b"));
    table.setItem(1, 0, item("c"));
    table.setItem(1, 1, item("d"));
    table.setItem(2, 0, item("line 1\nline 2"));
    table.setItem(2, 1, item("z"));
    // Selected bottom-up, so the copy must sort the cells itself.
    for (int r = selection.bottom(); r >= selection.top(); --r)
        for (int c = selection.right(); c >= selection.left(); --c)
            table.item(r, c)->setSelected(true);
    QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);

    const QMimeData* mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    QCOMPARE(mime->text(), text);
    // Compares the entire string, so any change to the markup of the copy needs the same change
    // here.
    QCOMPARE(mime->html(), "<html><style>br{mso-data-placement:same-cell;}</style>"
                           "<table><tr><td>" + htmlCells + "</td></tr>");
}

void TestTables::pasteFillsTable_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("cells");
    // The final line feed ends the last row and does not start an empty third one; the
    // unterminated row below must give the same cells.
    QTest::newRow("spreadsheet rows") << 2 << "1\t2\n3\t4\n" << QStringList{"1", "2", "3", "4"};
    QTest::newRow("no line feed") << 3 << "x\ty\tz" << QStringList{"x", "y", "z"};
    QTest::newRow("last row unterminated") << 2 << "1\t2\n3\t4" << QStringList{"1", "2", "3", "4"};
    // The empty field comes first in its row. It must produce an item with empty text, since a
    // missing item would read "-".
    QTest::newRow("empty middle cell") << 2 << "\t2\n3\t4\n" << QStringList{"", "2", "3", "4"};
}

void TestTables::pasteFillsTable()
{
    QFETCH(int, columns);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, cells);
    // Starts with five rows, more than any of the inputs has, so the row count shows that a paste
    // shrinks the table to fit the data: four cells in two columns leave two rows.
    QTableWidgetWithCopyPaste table(5, columns);
    table.allowPaste(true);
    setClipboardText(clipboard);
    QTest::keyClick(&table, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(table.rowCount(), int(cells.size() / columns));
    QCOMPARE(tableTexts(table), cells);
}

// The first row is regular but three columns wide, for a table with two, and gets its own message.
// Text with uneven rows or without any content gets the general one.
void TestTables::pasteRefusesBadShapes_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("message");
    QTest::newRow("other column count")
        << "1\t2\t3\n4\t5\t6\n" << "Invalid clipboard data, incorrect number of columns.";
    QTest::newRow("ragged rows")
        << "1\t2\n3\n" << "Invalid clipboard data, unable to perform paste operation.";
    QTest::newRow("empty") << "" << "Invalid clipboard data, unable to perform paste operation.";
    QTest::newRow("line feeds only")
        << "\n\n" << "Invalid clipboard data, unable to perform paste operation.";
}

void TestTables::pasteRefusesBadShapes()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, message);
    QTableWidgetWithCopyPaste table(1, 2);
    table.setItem(0, 0, item("keep"));
    table.allowPaste(true);
    setClipboardText(clipboard);
    // Has to exist before the key press, as the message box comes up while the key is being
    // handled.
    MessageBoxCatcher catcher;
    QTest::keyClick(&table, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(catcher.shown.size(), 1);
    QCOMPARE(catcher.shown.first().text, message);
    QCOMPARE(catcher.shown.first().title, QString("Error"));
    QCOMPARE(catcher.shown.first().icon, QMessageBox::Critical);
    // A refused paste leaves the table as it was: the item is kept and the cell without an item
    // still has none.
    QCOMPARE(tableTexts(table), (QStringList{"keep", "-"}));
}

// Covers the two cases in which a paste is dropped silently: the clipboard holds the table's own
// HTML copy, or pasting is switched off.
void TestTables::pasteIgnoresOwnHtmlAndDisabledPaste()
{
    QTableWidgetWithCopyPaste source(1, 2);
    source.setItem(0, 0, item("a"));
    source.setItem(0, 1, item("b"));
    source.selectAll();
    QTest::keyClick(&source, Qt::Key_C, Qt::ControlModifier);

    QTableWidgetWithCopyPaste target(3, 2);
    target.allowPaste(true);
    QTest::keyClick(&target, Qt::Key_V, Qt::ControlModifier);
    // The copied data has one row, so a paste would have changed the row count from 3 to 1.
    QCOMPARE(target.rowCount(), 3);

    // This text would fit the two columns, so only the switch below can be the reason that nothing
    // happens.
    setClipboardText("x\ty\n");
    target.allowPaste(false);
    QTest::keyClick(&target, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(target.rowCount(), 3);
    QVERIFY(!target.item(0, 0));
}

void TestTables::keyValueFileLoadsWithEmptyRow()
{
    // Lines alternate between key and value. The key beta occurs twice, and lonely ends the file
    // without a value line.
    KeyValueFile file("beta\n2\nalpha\n1\nbeta\n3\nlonely\n");
    KeyValueTableWidget widget(file.path);
    QTableWidget* table = widget.getTable();
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Key/Name"));
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Value"));
    // Key order, the last value of a repeated key, an empty value after a lone key.
    QCOMPARE(tableTexts(*table),
             (QStringList{"alpha", "1", "beta", "3", "lonely", "", "-", "-"}));
    // Loading does not write the file back.
    QCOMPARE(file.read(), QString("beta\n2\nalpha\n1\nbeta\n3\nlonely\n"));

    KeyValueTableWidget missing(file.dir.filePath("none.txt"));
    // A missing file is no error and leaves just the empty row for typing.
    QCOMPARE(missing.getTable()->rowCount(), 1);
}

void TestTables::typingKeyAddsRowAndSaves()
{
    KeyValueFile file("alpha\n1\nbeta\n2\n");
    KeyValueTableWidget widget(file.path);
    QTableWidget* table = widget.getTable();
    QSignalSpy changed(&widget, &KeyValueTableWidget::dataChanged);
    QCOMPARE(table->rowCount(), 3);

    // Row 2 is the empty last row after two entries. A key typed there makes an entry with an
    // empty value, saves it as a blank line and appends a new empty row.
    table->setItem(2, 0, item("gamma"));
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(file.read(), QString("alpha\n1\nbeta\n2\ngamma\n\n"));

    // The row already has its key, so the value is saved without adding another row.
    table->setItem(2, 1, item("3"));
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(file.read(), QString("alpha\n1\nbeta\n2\ngamma\n3\n"));

    // A value typed into the empty row has no key to go under.
    table->setItem(3, 1, item("orphan"));
    // The count is 2 from the key and the value typed before; the value without a key adds
    // nothing.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(widget.getValues().size(), 3);

    // Renaming a key adds the new one and keeps the old entry.
    table->item(0, 0)->setText("first");
    // The new key takes over the value shown beside it, so both names now hold "1".
    QCOMPARE(widget.getValues().value("first"), QString("1"));
    QCOMPARE(widget.getValues().value("alpha"), QString("1"));
}

void TestTables::deleteClearsValueOrRemovesEntry()
{
    KeyValueFile file("alpha\n1\nbeta\n2\n");
    KeyValueTableWidget widget(file.path);
    QTableWidget* table = widget.getTable();
    QSignalSpy changed(&widget, &KeyValueTableWidget::dataChanged);

    // The Delete key acts on the current cell. In the value column it empties the value and keeps
    // the key.
    table->setCurrentCell(0, 1);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(table->item(0, 1)->text(), QString());
    QCOMPARE(file.read(), QString("alpha\n\nbeta\n2\n"));
    // Both signals come from the one key press, as the spy was created after loading.
    QCOMPARE(changed.count(), 2);

    // In the key column it removes the entry with its row: two entries and the empty row become
    // one entry and the empty row.
    table->setCurrentCell(1, 0);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(tableTexts(*table), (QStringList{"alpha", "", "-", "-"}));
    QCOMPARE(file.read(), QString("alpha\n\n"));
    QCOMPARE(changed.count(), 3);
}

void TestTables::deleteWithoutItemDoesNothing()
{
    KeyValueFile file("alpha\n1\n");
    KeyValueTableWidget widget(file.path);
    QTableWidget* table = widget.getTable();
    QSignalSpy changed(&widget, &KeyValueTableWidget::dataChanged);
    // Row 1 is the empty row, whose cells have no items.
    table->setCurrentCell(1, 0);
    QTest::keyClick(table, Qt::Key_Delete);
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(widget.getValues().size(), 1);
    // The signal is sent once even though nothing was removed, so receivers cannot take it as
    // proof of a change.
    QCOMPARE(changed.count(), 1);
}

void TestTables::saveOnDestroy_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("keep") << false;
}

void TestTables::saveOnDestroy()
{
    QFETCH(bool, save);
    KeyValueFile file("alpha\n1\n");
    {
        KeyValueTableWidget widget(file.path, save);
        // With the file gone while the widget is alive, only the widget's destructor at the end of
        // this block can bring it back. Its existence afterwards must equal the save flag.
        QFile::remove(file.path);
    }
    QCOMPARE(QFile::exists(file.path), save);
    if (save)
        QCOMPARE(file.read(), QString("alpha\n1\n"));
}

void TestTables::basicWindowAnnouncesClosing()
{
    BasicWindow window;
    window.show();
    BasicWindow* sender = nullptr;
    // The signal arrives during close(), so the locals captured by reference are still alive.
    connect(&window, &BasicWindow::closing, this, [&](BasicWindow* w, QCloseEvent* e) {
        sender = w;
        // Refusing does not keep the window open.
        e->ignore();
    });
    // close() returns true only if the window accepted the event, so the receiver's refusal must
    // have been overruled.
    QVERIFY(window.close());
    QCOMPARE(sender, &window);
    QVERIFY(!window.isVisible());
}

TARVEX_TEST_MAIN(TestTables)
#include "tst_tables.moc"
