/*
 * Exercises two editable key-value tables, one that holds its pairs itself and one bound to a
 * KeyValueFile on disk. Text set by code and hand-made focus events play the user: the first table
 * is checked after an editor loses focus, the second right after the text changes. In both, a key
 * that another row already uses is refused, and the row goes on under its last accepted key. The
 * tests of the bound table start from the same three pairs in a temporary directory of their own.
 */
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"

#include "core/kv/KeyValueFile.h"
#include "core/language/LanguageContext.h"
#include "widgets/editors/LineEditAdapter.h"
#include "widgets/editors/TextEditAdapter.h"
#include "widgets/tables/KeyValueWidget.h"
#include "widgets/tables/MultilineKeyValueTable.h"

#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

// Delivers the event directly, so the editor needs neither a shown window nor real focus. The
// handlers have run when sendEvent returns, so the outcome can be checked at once, and the event
// may live on the stack because sendEvent does not take it over.
void loseFocus(QWidget* editor)
{
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(editor, &out);
}

// Runs the editor's focus handling without making it the application's focus widget.
void gainFocus(QWidget* editor)
{
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(editor, &in);
}

// Copies the pairs into a map, so that comparisons look at keys and values and not at the order of
// keys().
QMap<QString, QString> contentOf(const KeyValueFile& file)
{
    QMap<QString, QString> map;
    for (const QString& key : file.keys())
        map.insert(key, file.getValue(key));
    return map;
}

// A key-value file on disk with three pairs, shown in a widget.
struct Editing
{
    // The members are built before this body runs, so the widget is already attached and must pick
    // up the three pairs from changes to the file.
    Editing()
    {
        file.setValue("alpha", "first");
        file.setValue("beta", "second");
        file.setValue("gamma", "third");
    }

    // The order of these members matters: the file needs the directory's path and the widget needs
    // the file. Destruction runs backwards, so the widget goes before the file it points to, and
    // the directory goes last.
    QTemporaryDir dir;
    KeyValueFile file{dir.filePath("values.xml"), false, true};
    KeyValueWidget widget{&file};
};

} // namespace

class TestKeyValueTables : public QObject
{
    Q_OBJECT
private slots:
    void multilineTableKeepsItsPairs()
    {
        MultilineKeyValueTable table;
        QCOMPARE(table.columnCount(), 2);
        QCOMPARE(table.horizontalHeaderItem(0)->text(), QString("Key"));
        QCOMPARE(table.horizontalHeaderItem(1)->text(), QString("Value"));
        QVERIFY(table.verticalHeader()->isHidden());
        table.addPair("a", "one\ntwo");
        table.addPair("c", "<b>three</b> & more");
        // Inserting at row 1 pushes "c" down to row 2, where its value is read below. The markup
        // in that value must come back as plain characters.
        table.insertMultilineRow(1, "b", "middle");
        QCOMPARE(table.getKeys(), QStringList({"a", "b", "c"}));
        QCOMPARE(table.keyEditor(1)->text(), QString("b"));
        QCOMPARE(table.valueEditor(2)->toPlainText(), QString("<b>three</b> & more"));
        QCOMPARE(table.valueByKey("a"), QString("one\ntwo"));
        QCOMPARE(table.valueByKey("missing"), QString());

        QSignalSpy changed(&table, &MultilineKeyValueTable::changed);
        table.removeMultilineRow(1);
        // Removing a row by code does not emit changed.
        QCOMPARE(changed.count(), 0);
        QCOMPARE(table.getKeys(), QStringList({"a", "c"}));
        QCOMPARE(table.valueByKey("b"), QString());
        QCOMPARE(table.rowCount(), 2);

        // Rows are found from their editors after the shift.
        table.valueEditor(1)->setPlainText("changed");
        loseFocus(table.valueEditor(1));
        // Setting the text and losing focus together count as one change.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(table.valueByKey("c"), QString("changed"));
        QCOMPARE(table.valueByKey("a"), QString("one\ntwo"));
    }

    void multilineTableMovesTheValueToARenamedKey()
    {
        MultilineKeyValueTable table;
        table.addPair("a", "one");
        table.addPair("b", "two");
        QSignalSpy changed(&table, &MultilineKeyValueTable::changed);
        // Losing focus with the key untouched must not be reported as a change.
        loseFocus(table.keyEditor(0));
        QCOMPARE(changed.count(), 0);

        table.keyEditor(0)->setText("z");
        loseFocus(table.keyEditor(0));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(table.getKeys(), QStringList({"z", "b"}));
        // The value stays with its row: "one" is now found under "z", the old key finds nothing,
        // and the row keeps its place.
        QCOMPARE(table.valueByKey("z"), QString("one"));
        QCOMPARE(table.valueByKey("a"), QString());
    }

    void multilineTableRefusesAKeyOfAnotherRow()
    {
        MultilineKeyValueTable table;
        table.addPair("a", "one");
        table.addPair("b", "two");
        QSignalSpy changed(&table, &MultilineKeyValueTable::changed);
        // The catcher must exist before the focus loss, because the warning is shown while that
        // event is handled.
        MessageBoxCatcher boxes;
        table.keyEditor(1)->setText("a");
        loseFocus(table.keyEditor(1));
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().title, QString("Key already exists!"));
        QCOMPARE(boxes.shown.first().text, QString("Define different key!"));
        QCOMPARE(boxes.shown.first().icon, QMessageBox::Warning);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(table.getKeys(), QStringList({"a", "b"}));
        QCOMPARE(table.valueByKey("a"), QString("one"));
        QCOMPARE(table.valueByKey("b"), QString("two"));
        // The refused text stays in the editor although the row's key is still "b", so the
        // editor's text is not proof of the key in use; getKeys() is.
        QCOMPARE(table.keyEditor(1)->text(), QString("a"));
    }

    void widgetShowsTheFileWithANewKeyRow()
    {
        Editing e;
        QTableWidget* table = e.widget.tableWidget();
        // Three pairs and one last row for entering a new key. That last row is not a pair, so
        // getMapFromTable leaves it out.
        QCOMPARE(table->rowCount(), 4);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Ключ"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Значение"));
        QCOMPARE(e.widget.keyEditor(1)->toPlainText(), QString("beta"));
        QCOMPARE(e.widget.valueEditor(2)->toPlainText(), QString("third"));
        QCOMPARE(e.widget.newKeyEditor()->placeholderText(), QString("Новый"));
        QCOMPARE(e.widget.getMapFromTable(), contentOf(e.file));
        // The widget is never shown, so isVisible() would be false for each button. isHidden()
        // reads the button's own flag and works without a window.
        QVERIFY(e.widget.deleteButton(0)->isHidden());
        QVERIFY(e.widget.keyEditor(0)->height() >= 30);

        // Focus in either editor of a row reveals that row's delete button and hides the one
        // revealed before.
        gainFocus(e.widget.keyEditor(1));
        QVERIFY(!e.widget.deleteButton(1)->isHidden());
        QVERIFY(e.widget.deleteButton(0)->isHidden());
        QCOMPARE(table->selectionModel()->selectedRows().value(0).row(), 1);
        gainFocus(e.widget.valueEditor(2));
        QVERIFY(!e.widget.deleteButton(2)->isHidden());
        QVERIFY(e.widget.deleteButton(1)->isHidden());
    }

    void typingWritesThroughWithoutRebuilding()
    {
        Editing e;
        // The pointer turns null if the editor is destroyed, so the comparison below proves that
        // typing kept the same editor instead of rebuilding the row.
        QPointer<TextEditAdapter> value = e.widget.valueEditor(0);
        value->setPlainText("first <edited> & kept");
        QCOMPARE(e.file.getValue("alpha"), QString("first <edited> & kept"));
        QCOMPARE(e.widget.valueEditor(0), value.data());

        // A second object on the same path reads what is on disk, so the edit was saved and its
        // markup characters survived.
        KeyValueFile reread(e.file.getFilename(), true, false);
        QCOMPARE(reread.getValue("alpha"), QString("first <edited> & kept"));
    }

    void aCollidingKeyTurnsRedAndIsNotWritten()
    {
        Editing e;
        TextEditAdapter* key = e.widget.keyEditor(0);
        // "beta" belongs to row 1, so row 0 may show it but keeps the key "alpha".
        key->setPlainText("beta");
        QCOMPARE(key->styleSheet(), QString("color: red"));
        QCOMPARE(e.file.keys(), QStringList({"alpha", "beta", "gamma"}));

        // The value and the delete button still belong to the row's own key.
        e.widget.valueEditor(0)->setPlainText("first, edited");
        QCOMPARE(e.file.getValue("alpha"), QString("first, edited"));
        QCOMPARE(e.file.getValue("beta"), QString("second"));
        // Another row's rename keeps every pair.
        e.widget.keyEditor(2)->setPlainText("delta");
        QCOMPARE(contentOf(e.file), (QMap<QString, QString>{{"alpha", "first, edited"},
                                                              {"beta", "second"},
                                                              {"delta", "third"}}));

        // "betax" is free, so the red goes and the rename happens: "alpha" becomes "betax" and
        // takes the edited value along. The file now lists it second, yet its editor is still
        // found in row 0.
        key->setPlainText("betax");
        QCOMPARE(key->styleSheet(), QString());
        QCOMPARE(e.file.keys(), QStringList({"beta", "betax", "delta"}));
        QCOMPARE(e.file.getValue("betax"), QString("first, edited"));
        QCOMPARE(e.widget.keyEditor(0), key);
    }

    void deleteRemovesTheRowsOwnKey()
    {
        Editing e;
        // Row 1 now shows "gamma" but still owns "beta". Deleting by the shown text would remove
        // the pair of row 2.
        e.widget.keyEditor(1)->setPlainText("gamma");
        QPointer<QPushButton> remove = e.widget.deleteButton(1);
        remove->click();
        QCOMPARE(e.file.keys(), QStringList({"alpha", "gamma"}));
        QCOMPARE(e.file.getValue("gamma"), QString("third"));
        QCOMPARE(e.widget.tableWidget()->rowCount(), 3);
        // The clicked button outlives its handler and goes with the event loop.
        QVERIFY(remove);
        QTRY_VERIFY(!remove);
    }

    void plusAddsOnlyANewKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("plusVisible");
        QTest::addColumn<bool>("red");
        // Blanks count as nothing typed, so there is neither a plus nor a warning colour.
        QTest::newRow("blanks") << "   " << false << false;
        // Surrounding blanks are ignored in the comparison, so " beta " collides with "beta".
        QTest::newRow("existing") << " beta " << false << true;
        QTest::newRow("new") << "delta" << true << false;
    }

    void plusAddsOnlyANewKey()
    {
        QFETCH(QString, typed);
        QFETCH(bool, plusVisible);
        QFETCH(bool, red);
        Editing e;
        e.widget.newKeyEditor()->setPlainText(typed);
        QCOMPARE(!e.widget.addButton()->isHidden(), plusVisible);
        QCOMPARE(e.widget.newKeyEditor()->styleSheet(), red ? QString("color: red") : QString());
        if (!plusVisible)
            return;
        e.widget.addButton()->click();
        // The new key sorts between "beta" and "gamma" and therefore appears in row 2, not at the
        // end. Four pairs and the row for a new key make five.
        QCOMPARE(e.file.keys(), QStringList({"alpha", "beta", "delta", "gamma"}));
        QCOMPARE(e.widget.tableWidget()->rowCount(), 5);
        QCOMPARE(e.widget.keyEditor(2)->toPlainText(), QString("delta"));
    }

    void headersAreTranslated()
    {
        // The two tables have different source languages: this one is written in Russian and
        // translated to English, the multiline one the other way round.
        QCOMPARE(LanguageContext::translate("KeyValueWidget", "Ключ", "en-US"), QString("Key"));
        QCOMPARE(LanguageContext::translate("KeyValueWidget", "Новый", "en-US"), QString("New"));
        QCOMPARE(LanguageContext::translate("MultilineKeyValueTable", "Key already exists!",
                                            "ru-RU"),
                 QString("Ключ уже существует!"));
    }

    void outsideChangesReachTheRows()
    {
        Editing e;
        e.file.setValue("beta", "from elsewhere");
        // A changed value is given time to reach the editor, while the removal below must show in
        // the table as soon as removeKey returns.
        QTRY_COMPARE(e.widget.valueEditor(1)->toPlainText(), QString("from elsewhere"));
        e.file.removeKey("alpha");
        QCOMPARE(e.widget.tableWidget()->rowCount(), 3);
        QCOMPARE(e.widget.keyEditor(0)->toPlainText(), QString("beta"));
    }
};

TARVEX_TEST_MAIN(TestKeyValueTables)
#include "tst_keyvaluetables.moc"
