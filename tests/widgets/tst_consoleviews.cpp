/*
 * Exercises the widgets that display the global console: the text view, the tables of averages and
 * states, and the panel that joins them. Tests write to GlobalConsole and then compare what the
 * widgets show. A widget picks up what is already stored when it is built, while later changes are
 * mostly awaited with QTRY macros, which keep the event loop running. The console is shared by the
 * whole process, so init empties it before each test; without that, entries of one test would
 * appear in the next.
 */
#include "support/TestMain.h"

#include "support/TestFiles.h"

#include "core/console/GlobalConsole.h"
#include "widgets/console/GlobalConsoleStatusWidget.h"
#include "widgets/console/GlobalConsoleTotalWidget.h"
#include "widgets/console/GlobalConsoleWidget.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// Opens the protected members the context menu works with.
class ConsoleView : public GlobalConsoleWidget
{
public:
    using GlobalConsoleWidget::createContextMenu;
    using GlobalConsoleWidget::htmlText;
    using GlobalConsoleWidget::plainText;
    using GlobalConsoleWidget::saveToFile;
    using GlobalConsoleWidget::standardSaveFilePath;

    // Runs the menu entry with exactly this caption. A caption that does not exist triggers
    // nothing and reports nothing, so the callers have to check the effect.
    void trigger(const QString& text)
    {
        QMenu* menu = createContextMenu();
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions)
            if (action->text() == text)
                action->trigger();
        // The menu is made anew for each call and belongs to the caller, so it is deleted here,
        // after the loop has finished with its actions.
        delete menu;
    }
    // Returns one string per text block, top to bottom. An empty document still has one block, so
    // it gives one empty string rather than an empty list.
    QStringList shownLines() const
    {
        QStringList shown;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
            shown << b.text();
        return shown;
    }
};

// The colour equals Qt::red, which the test of the shown text compares with.
const QString Red = QStringLiteral("<span style=\"color:#ff0000\">lost</span>");

// Turns each row into "name=value", such as "Rate=3.50". The casts are unchecked: the widget must
// have a grid layout with labels in its first two columns. A grid can count rows that hold
// nothing, so these are skipped and an empty table gives an empty list.
QStringList rowTexts(const QWidget& table)
{
    auto* grid = static_cast<QGridLayout*>(table.layout());
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        auto* name = grid->itemAtPosition(r, 0);
        auto* value = grid->itemAtPosition(r, 1);
        if (name && value)
            rows << static_cast<QLabel*>(name->widget())->text() + "="
                        + static_cast<QLabel*>(value->widget())->text();
    }
    return rows;
}

} // namespace

class TestConsoleViews : public QObject
{
    Q_OBJECT
private slots:
    void init() { GlobalConsole::freeData(); }

    void showsNewestFirstAndAddsOnTop()
    {
        GlobalConsole::writeItem("A", "T");
        GlobalConsole::writeItem("B");
        GlobalConsole::writeItem("C");
        // Built after the three writes, so it has to fetch the existing entries, newest at the
        // top.
        ConsoleView view;
        QStringList shown = view.shownLines();
        QCOMPARE(shown.size(), 3);
        // Comparing the ends leaves out what precedes the text. The second argument of writeItem
        // stands before the first, so "A" with "T" ends in " T A".
        QVERIFY(shown[0].endsWith(" C") && shown[1].endsWith(" B") && shown[2].endsWith(" T A"));

        // A new entry only adds text at the top.
        QSignalSpy changes(view.document(), &QTextDocument::contentsChange);
        // The spy was set up after the view had filled, so it records just the changes caused by
        // this entry.
        GlobalConsole::writeItem("D");
        QTRY_COMPARE(view.shownLines().size(), 4);
        shown = view.shownLines();
        QVERIFY(shown[0].endsWith(" D"));
        QVERIFY(shown[1].endsWith(" C"));
        QVERIFY(!changes.isEmpty());
        // Re-setting the text would report the whole old document as removed.
        for (const QList<QVariant>& change : changes) {
            // The signal carries the position, the characters removed and the characters added.
            // The change must start at the top and may replace at most one character.
            QCOMPARE(change.at(0).toInt(), 0);
            QVERIFY(change.at(1).toInt() <= 1);
        }

        // An empty entry adds no line, not even a blank one.
        view.newEntry(QString());
        QCOMPARE(view.shownLines().size(), 4);
        QVERIFY(view.isReadOnly());
        QVERIFY(!view.isUndoRedoEnabled());
    }

    void copiedTextDropsMarkupAndKeepsEntities()
    {
        ConsoleView view;
        // newEntry goes straight to this view without passing through GlobalConsole. The later
        // entry ends up above this one.
        view.newEntry("10:00:00.000 BLE " + Red);
        view.newEntry("10:00:01.000 a &lt; b");
        QVERIFY(view.toPlainText().contains("lost"));
        QCOMPARE(view.document()->begin().text(), QString("10:00:01.000 a < b"));
        // The copied text differs from the screen: the span tags are gone, but "&lt;" stays as
        // written, where the view shows "<". Every line ends in "\r\n", the last one too.
        const QString expected = "10:00:01.000 a &lt; b\r\n10:00:00.000 BLE lost\r\n";
        QCOMPARE(view.plainText(), expected);
        view.trigger("Copy all to clipboard");
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), expected);

        // The coloured span keeps its colour on screen.
        const QTextBlock red = view.document()->begin().next();
        // A block is split into fragments where the format changes, so the coloured word forms a
        // fragment of its own. The flag stays false if no fragment reads "lost".
        bool coloured = false;
        for (auto it = red.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == "lost")
                coloured = it.fragment().charFormat().foreground().color() == QColor(Qt::red);
        QVERIFY(coloured);
    }

    void clearEmptiesViewAndConsoleButNotOtherViews()
    {
        GlobalConsole::writeItem("A");
        ConsoleView first;
        ConsoleView second;
        // Clears this view and the stored console text. The second view keeps the copy it took
        // when it was built, while the third, built afterwards, finds nothing to fetch.
        first.trigger("Clear");
        QVERIFY(first.plainText().isEmpty());
        QVERIFY(first.toPlainText().isEmpty());
        QVERIFY(GlobalConsole::currentText().isEmpty());
        QVERIFY(second.plainText().endsWith(" A\r\n"));
        ConsoleView third;
        QVERIFY(third.plainText().isEmpty());

        first.newEntry("after");
        // Exactly one line is expected, so clearing must not leave a blank line beneath the new
        // entry.
        QCOMPARE(first.shownLines(), QStringList{"after"});
    }

    void quickSaveAppendsToTheDocumentsFile()
    {
        ConsoleView view;
        view.newEntry("one");
        const QString path = view.standardSaveFilePath();
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(path.startsWith(documents + "/" + QCoreApplication::applicationName()
                                + "_Console_"));
        QVERIFY(path.endsWith(".txt"));
        QVERIFY(QDir(documents).exists());

        // Saved twice to the same path, so the file must hold the text twice; a save that
        // overwrote it would leave a single "one".
        view.saveToFile(path);
        view.saveToFile(path);
        QCOMPARE(TestFiles::read(path), QByteArray("one\r\none\r\n"));
    }

    void unwritablePathBecomesAConsoleEntry()
    {
        ConsoleView view;
        // The folders do not exist, and saving is expected to fail rather than create them.
        const QString bad = QDir::tempPath() + "/no/such/folder/x.txt";
        view.saveToFile(bad);
        QVERIFY(GlobalConsole::currentText().contains("Cannot save to: " + bad));
        // The console has the message at once, but the view may receive it later, so this check
        // waits.
        QTRY_VERIFY(view.shownLines().value(0).endsWith("Cannot save to: " + bad));
    }

    void averagesTableFollowsNewNamesAndPrecision()
    {
        GlobalConsoleStatusWidget table(GlobalConsoleStatusWidget::Averages);
        QVERIFY(rowTexts(table).isEmpty());
        // Shown with two decimals, the precision before setPrecision is called.
        GlobalConsole::countAverage("Rate", 3.5, 1);
        QTRY_COMPARE(rowTexts(table), QStringList{"Rate=3.50"});

        table.setPrecision(0);
        // The 7 replaces the 3.5 when the last argument is 1. A mean of both would be 5.25 and
        // would show as "5".
        GlobalConsole::countAverage("Rate", 7, 1);
        QTRY_COMPARE(rowTexts(table), QStringList{"Rate=7"});

        // A name sorting first rebuilds the table with no old labels left.
        GlobalConsole::countAverage("Alpha", 1.25, 1);
        QTRY_COMPARE(rowTexts(table), (QStringList{"Alpha=1", "Rate=7"}));
        // Two rows of two labels make four. Old labels still waiting to be deleted would be
        // counted here as well.
        QCOMPARE(table.findChildren<QLabel*>().size(), 4);
    }

    void statusTableShowsTexts()
    {
        GlobalConsole::setStatus("Dongle", "connected");
        GlobalConsoleStatusWidget table(GlobalConsoleStatusWidget::Status);
        QCOMPARE(rowTexts(table), QStringList{"Dongle=connected"});
        GlobalConsole::setStatus("Dongle", "lost");
        QTRY_COMPARE(rowTexts(table), QStringList{"Dongle=lost"});
        // An update for a name without a row is ignored; it does not add one.
        table.update(QString("Unknown"), QString("x"));
        QCOMPARE(rowTexts(table), QStringList{"Dongle=lost"});
    }

    void totalPanelJoinsViewAndBothTables()
    {
        GlobalConsoleTotalWidget panel;
        QSignalSpy closing(&panel, &GlobalConsoleTotalWidget::closing);
        auto splitters = panel.findChildren<QSplitter*>();
        QCOMPARE(splitters.size(), 2);
        // The order in which the splitters are found is not relied on; the outer one is picked by
        // its orientation.
        QSplitter* horizontal = splitters[0]->orientation() == Qt::Horizontal ? splitters[0]
                                                                              : splitters[1];
        QVERIFY(qobject_cast<GlobalConsoleWidget*>(horizontal->widget(0)));
        // The right side of the outer splitter is the inner one, with averages above states. A
        // failed cast gives null, which the check below tests before it uses the pointer.
        auto* vertical = qobject_cast<QSplitter*>(horizontal->widget(1));
        QVERIFY(vertical && vertical->orientation() == Qt::Vertical);
        auto* averages = qobject_cast<GlobalConsoleStatusWidget*>(vertical->widget(0));
        auto* status = qobject_cast<GlobalConsoleStatusWidget*>(vertical->widget(1));
        QVERIFY(averages && status);
        QCOMPARE(averages->viewType(), GlobalConsoleStatusWidget::Averages);
        QCOMPARE(status->viewType(), GlobalConsoleStatusWidget::Status);
        panel.show();
        panel.close();
        // Closing the panel once must emit the signal once.
        QCOMPARE(closing.count(), 1);
    }
};

// The include that follows brings in the meta-object code for the test class, which is needed
// because its Q_OBJECT stands in a source file; it has to come after the class.
TARVEX_TEST_MAIN(TestConsoleViews)
#include "tst_consoleviews.moc"
