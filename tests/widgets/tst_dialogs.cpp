/*
 * Runs the confirm and text input dialogs, partly through their real modal loop, and reads form
 * controls through their accessible interfaces. exec() blocks, so whileModal queues a step
 * beforehand that clicks or types once the loop is running; when exec() returns, the slot compares
 * its result and the signal counts collected by Spies. Validation needs no loop, because a text
 * change updates the error line and the accept button directly. The choice box slots call
 * ChoiceAccessible::Install before they ask for any accessible interface.
 */
#include "support/TestMain.h"

#include "widgets/accessibility/ChoiceAccessible.h"
#include "widgets/dialogs/ConfirmDialog.h"
#include "widgets/dialogs/TextInputValidationDialog.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

// The helpers stand in the private part and not among the private slots, as Qt Test would
// otherwise run those without arguments as tests.
class TestDialogs : public QObject
{
    Q_OBJECT

private:
    // Runs the step once the dialog's modal loop has started; a watchdog
    // rejects the dialog should the step leave it open.
    static void whileModal(QDialog* dialog, std::function<void()> step)
    {
        // The timer fires only when an event loop runs, so whileModal has to be called before
        // exec(). The step may hold references to the caller's locals, because exec() returns
        // before they go out of scope. With the dialog as context, a pending timer dies with it.
        QTimer::singleShot(0, dialog, [dialog, step]() {
            QTRY_VERIFY(dialog->isVisible());
            step();
        });
        // -1 is a result that no slot expects, so a dialog left open shows up as a failed compare
        // after 20 seconds instead of a hang.
        QTimer::singleShot(20000, dialog, [dialog]() { dialog->done(-1); });
    }

    // Has to be created before the loop starts, since it counts only what is emitted after its
    // constructor. The lambda keeps a pointer to this object, so it must stay where it was built.
    struct Spies
    {
        explicit Spies(ConfirmDialog* dialog)
            : canceled(dialog, &ConfirmDialog::canceled),
              declined(dialog, &ConfirmDialog::declined), closed(dialog, &ConfirmDialog::closed)
        {
            // A spy cannot record a reference argument; count directly.
            QObject::connect(dialog, &ConfirmDialog::accepted, [this](bool&) { ++accepted; });
        }
        int accepted = 0;
        QSignalSpy canceled;
        QSignalSpy declined;
        QSignalSpy closed;
        // The order is fixed: accepted, canceled, declined, closed. The expected lists in the
        // tests rely on it.
        QList<int> counts() const
        {
            return {accepted, int(canceled.count()), int(declined.count()),
                    int(closed.count())};
        }
    };

    // The button row as a list of "button text", "stretch" and "space N".
    static QStringList rowOf(ConfirmDialog& dialog)
    {
        QStringList row;
        QHBoxLayout* layout = dialog.buttonRow();
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            // widget() is null for a spacer and qobject_cast passes the null on, so spacers reach
            // the branches below. A stretch and a fixed space are both spacer items; only the
            // stretch factor tells them apart. Items of any other kind add nothing to the list.
            if (auto* button = qobject_cast<QPushButton*>(item->widget()))
                row << button->text();
            else if (item->spacerItem() && layout->stretch(i) > 0)
                row << "stretch";
            else if (item->spacerItem())
                row << QString("space %1").arg(item->spacerItem()->sizeHint().width());
        }
        return row;
    }

private slots:
    void defaultTextsAndButtonRow()
    {
        ConfirmDialog dialog;
        QCOMPARE(dialog.acceptButton()->text(), QString("Save"));
        QCOMPARE(dialog.cancelButton()->text(), QString("Cancel"));
        QVERIFY(!dialog.declineButton());
        // The accept button starts disabled, and click() on a disabled button does nothing. Slots
        // that click it therefore call setAcceptEnabled(true) first.
        QVERIFY(!dialog.acceptButton()->isEnabled());
        QCOMPARE(dialog.acceptButton()->objectName(), QString("positive"));
        QCOMPARE(dialog.acceptButton()->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(rowOf(dialog), (QStringList{"Save", "stretch", "space 10", "Cancel"}));
        QCOMPARE(dialog.layout()->contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(dialog.contentLayout()->spacing(), 4);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));

        // The fourth argument adds the decline button. It also changes the row: the stretch moves
        // to the front, which pushes all three buttons to the right.
        ConfirmDialog three(nullptr, "Yes", "Cancel", "No");
        QCOMPARE(rowOf(three),
                 (QStringList{"stretch", "Yes", "space 10", "No", "space 10", "Cancel"}));
    }

    void contentAndAcceptButtonState()
    {
        ConfirmDialog dialog(nullptr, "Restart", "Later");
        dialog.addText("Restart now?");
        auto* extra = new QLabel("extra");
        dialog.addWidget(extra, 2, Qt::AlignRight);
        auto* text = qobject_cast<QLabel*>(dialog.contentLayout()->itemAt(0)->widget());
        QVERIFY(text);
        // addText appends a line break to the text it is given, so the label never equals the
        // plain argument.
        QCOMPARE(text->text(), QString("Restart now?\r\n"));
        QCOMPARE(dialog.contentLayout()->itemAt(1)->widget(), extra);
        // The second argument of addWidget ends up as the stretch factor of the item, the third as
        // its alignment.
        QCOMPARE(dialog.contentLayout()->stretch(1), 2);
        QCOMPARE(dialog.contentLayout()->itemAt(1)->alignment(), Qt::AlignRight);
        dialog.setAcceptEnabled(true);
        QVERIFY(dialog.acceptButton()->isEnabled());
        dialog.setAcceptVisible(false);
        // The dialog is never shown here, so isHidden() is the call that proves an explicit hide.
        QVERIFY(dialog.acceptButton()->isHidden());
    }

    void stepsFinishTheModalLoop_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("counts"); // accepted, canceled, declined, closed
        // Only accepting gives 1; the three other ways out give 0 and can be told apart by their
        // signals alone. closed comes exactly once in each row.
        QTest::newRow("accept") << "accept" << 1 << QList<int>{1, 0, 0, 1};
        QTest::newRow("cancel") << "cancel" << 0 << QList<int>{0, 1, 0, 1};
        QTest::newRow("decline") << "decline" << 0 << QList<int>{0, 0, 1, 1};
        // Closing the window is not a cancel: just closed is emitted.
        QTest::newRow("window close") << "close" << 0 << QList<int>{0, 0, 0, 1};
    }

    void stepsFinishTheModalLoop()
    {
        QFETCH(QString, press);
        QFETCH(int, result);
        QFETCH(QList<int>, counts);
        ConfirmDialog dialog(nullptr, "Yes", "Cancel", "No");
        dialog.setAcceptEnabled(true);
        Spies spies(&dialog);
        whileModal(&dialog, [&]() {
            if (press == "accept")
                dialog.acceptButton()->click();
            else if (press == "cancel")
                dialog.cancelButton()->click();
            else if (press == "decline")
                dialog.declineButton()->click();
            else
                dialog.close();
        });
        // The queued step runs inside this call, so the counts on the next line are final.
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(spies.counts(), counts);
        QVERIFY(!dialog.isVisible());
    }

    void acceptReceiverCanRefuse()
    {
        ConfirmDialog dialog(nullptr, "Apply", "Cancel");
        dialog.setAcceptEnabled(true);
        bool allow = false;
        // The receiver decides through the reference it is handed. allow is captured by reference,
        // so the step below can change the answer between its two clicks.
        connect(&dialog, &ConfirmDialog::accepted, [&allow](bool& accept) { accept = allow; });
        Spies spies(&dialog);
        bool stillOpen = false;
        whileModal(&dialog, [&]() {
            dialog.acceptButton()->click();
            stillOpen = dialog.isVisible();
            // The first click was announced but refused: accepted is counted, closed is not. On
            // failure QCOMPARE leaves only this lambda; the second click is then skipped and the
            // watchdog in whileModal ends the loop.
            QCOMPARE(spies.counts(), (QList<int>{1, 0, 0, 0}));
            allow = true;
            dialog.acceptButton()->click();
        });
        QCOMPARE(dialog.exec(), 1);
        QVERIFY(stillOpen);
        // Both attempts were announced, but only the second one closed the dialog.
        QCOMPARE(spies.counts(), (QList<int>{2, 0, 0, 1}));
    }

    void askWithoutActiveWindowRefusesAtOnce()
    {
        // Ask depends on an active window, so this slot needs the earlier ones to have left none
        // behind.
        QVERIFY(!QApplication::activeWindow());
        // Besides silencing the message, this makes the test fail if it never appears.
        QTest::ignoreMessage(QtDebugMsg, "NO ACTIVE WINDOW");
        QVERIFY(!ConfirmDialog::Ask("Delete?", "Delete", "Keep", "negative"));
    }

    void askAnswersWithTheButtonPressed_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    void askAnswersWithTheButtonPressed()
    {
        QFETCH(bool, accept);
        // Gives Ask the active window without which it refuses, as the slot before shows.
        QWidget window;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QString message;
        QString objectName;
        bool acceptEnabled = false;
        // Ask creates its dialog itself, so whileModal has nothing to attach to. This object is
        // the timers' context instead and drops a pending one when the slot ends.
        QObject scope;
        QTimer::singleShot(0, &scope, [&]() {
            QTRY_VERIFY(qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget()));
            auto* dialog = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
            // Everything is copied out before the click, while the dialog is certain to exist; the
            // checks run on the copies after Ask has returned.
            message = dialog->findChild<QLabel*>()->text();
            objectName = dialog->acceptButton()->objectName();
            acceptEnabled = dialog->acceptButton()->isEnabled();
            (accept ? dialog->acceptButton() : dialog->cancelButton())->click();
        });
        // Ends a dialog that is still open after 20 seconds, so that Ask returns in any case.
        QTimer::singleShot(20000, &scope, [&]() {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                modal->done(0);
        });
        QCOMPARE(ConfirmDialog::Ask("Delete the record?", "Delete", "Keep", "negative"), accept);
        QCOMPARE(message, QString("Delete the record?\r\n"));
        QCOMPARE(objectName, QString("negative"));
        // Ask enables the accept button itself, unlike a dialog built by hand, which starts with
        // it disabled.
        QVERIFY(acceptEnabled);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void textInputValidatesAsTheTextChanges()
    {
        TextInputValidationDialog dialog(nullptr, "Session 1", "Name", "Rename", "Cancel");
        // The receiver writes a message only for a bad value and leaves the string alone
        // otherwise; an empty string counts as valid.
        connect(&dialog, &InputValidationDialog::validate,
                [](QVariant value, QString& error) {
                    if (value.toString().trimmed().isEmpty())
                        error = "The name must not be empty";
                });
        QVERIFY(dialog.label());
        QCOMPARE(dialog.label()->text(), QString("Name"));
        QCOMPARE(dialog.inputWidget(), dialog.lineEdit());
        QCOMPARE(dialog.value().toString(), QString("Session 1"));
        QCOMPARE(dialog.errorLabel()->styleSheet(), QString("color: #C30"));
        // No validation before the first change.
        QVERIFY(!dialog.acceptButton()->isEnabled());
        QVERIFY(dialog.errorLabel()->text().isEmpty());

        // Clearing "Session 1" is the first change and so the first validation. It fails, which
        // fills the error line and keeps the button disabled.
        dialog.lineEdit()->clear();
        QCOMPARE(dialog.errorLabel()->text(), QString("The name must not be empty"));
        QVERIFY(!dialog.acceptButton()->isEnabled());

        // The receiver does not touch the string for a good value, so the old message has to be
        // gone because each validation starts with an empty one.
        dialog.lineEdit()->setText("Session 2");
        QVERIFY(dialog.errorLabel()->text().isEmpty());
        QVERIFY(dialog.acceptButton()->isEnabled());

        // Content order: label, input layout, error line.
        QCOMPARE(dialog.contentLayout()->itemAt(0)->widget(), dialog.label());
        QCOMPARE(dialog.contentLayout()->itemAt(1)->layout(), dialog.inputLayout());
        QCOMPARE(dialog.contentLayout()->itemAt(2)->widget(), dialog.errorLabel());

        whileModal(&dialog, [&]() { dialog.acceptButton()->click(); });
        QCOMPARE(dialog.exec(), 1);
        // The entered value can still be read after the dialog has closed.
        QCOMPARE(dialog.value().toString(), QString("Session 2"));
    }

    // A key in a field of the dialog: Enter presses the accept button while it is shown and
    // enabled, and nothing else ever (a button of the content, the cancel); a blank typed
    // into a field that takes no keys presses nothing either.
    void keysInAFieldPressOnlyTheAcceptButton_data()
    {
        QTest::addColumn<bool>("acceptShown");
        QTest::addColumn<bool>("acceptEnabled");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("result"); // what exec returns; 5: the dialog is still open
        QTest::newRow("Enter, accept ready") << true << true << false << int(Qt::Key_Return)
                                             << 1;
        QTest::newRow("Enter, accept disabled") << true << false << false
                                                << int(Qt::Key_Return) << 5;
        // The button is hidden but still enabled here, so testing the enabled state alone would
        // wrongly accept.
        QTest::newRow("Enter, accept hidden") << false << true << false << int(Qt::Key_Return)
                                              << 5;
        // Key_Enter is the key on the number pad, Key_Return the main one; both occur in the rows.
        QTest::newRow("Enter in a read-only field, accept hidden")
            << false << true << true << int(Qt::Key_Enter) << 5;
        QTest::newRow("blank in a read-only field") << true << true << true << int(Qt::Key_Space)
                                                    << 5;
        QTest::newRow("blank, accept hidden") << false << true << false << int(Qt::Key_Space)
                                              << 5;
    }

    void keysInAFieldPressOnlyTheAcceptButton()
    {
        QFETCH(bool, acceptShown);
        QFETCH(bool, acceptEnabled);
        QFETCH(bool, readOnly);
        QFETCH(int, key);
        QFETCH(int, result);
        ConfirmDialog dialog(nullptr, "Save", "OK");
        // Content as the camera manager has it: buttons before the field.
        auto* add = new QPushButton("Add");
        auto* field = new QLineEdit("Maze");
        field->setReadOnly(readOnly);
        // Push buttons in a QDialog are auto-default by default, so Enter in a field could press
        // this one, which comes first. The spy on it shows whether that happened.
        dialog.addWidget(add);
        dialog.addWidget(field);
        dialog.setAcceptEnabled(acceptEnabled);
        dialog.setAcceptVisible(acceptShown);
        QSignalSpy added(add, &QPushButton::clicked);
        Spies spies(&dialog);
        whileModal(&dialog, [&]() {
            // A field gets keyboard focus only in the active window, so activation is awaited
            // before focus is set, and focus before the key is sent.
            dialog.activateWindow();
            QTRY_VERIFY(QApplication::activeWindow() == &dialog);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClick(field, Qt::Key(key));
            // If the key accepted the dialog, it is hidden by now and its result 1 stays.
            // Otherwise it is ended with 5, a value that neither the buttons nor the watchdog
            // produce.
            if (dialog.isVisible())
                dialog.done(5);
        });
        QCOMPARE(dialog.exec(), result);
        QCOMPARE(added.count(), 0);
        QCOMPARE(spies.canceled.count(), 0);
        // A blank typed into the editable field must still arrive as text, giving "Maze " with the
        // cursor at the end. In the read-only field and for Enter the text stays as it was.
        QCOMPARE(field->text(), QString(readOnly || key != Qt::Key_Space ? "Maze" : "Maze "));
    }

    void theTextFieldIsNamedByItsLabel()
    {
        TextInputValidationDialog dialog(nullptr, "Session 1", "New name", "Rename", "Cancel");
        // The buddy link is what gives the field its name: Qt takes the accessible name of a line
        // edit without one of its own from the label that points to it.
        QCOMPARE(dialog.label()->buddy(), dialog.lineEdit());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(dialog.lineEdit());
        QVERIFY(face);
        QCOMPARE(face->text(QAccessible::Name), QString("New name"));
    }

    // A choice box on the bus: named in words by the label beside it, its value the entry
    // shown, read as its text, and its list's selected entry the same one after a key
    // changed it with the list closed.
    void aChoiceReadsItsLabelAndItsEntry_data()
    {
        QTest::addColumn<int>("from");
        // A positive value is a key to press, 0 means that the program sets the entry, and -1 that
        // it does so with the box's signals blocked.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("Down") << 0 << int(Qt::Key_Down) << 1;
        QTest::newRow("Up") << 2 << int(Qt::Key_Up) << 1;
        QTest::newRow("End") << 0 << int(Qt::Key_End) << 2;
        QTest::newRow("by the program") << 2 << 0 << 0;
        // As a form loading its values does.
        QTest::newRow("by the program, signals blocked") << 2 << -1 << 1;
    }

    void aChoiceReadsItsLabelAndItsEntry()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        // Comes before the interface is requested, since Qt caches the interface it has once made
        // for an object.
        ChoiceAccessible::Install();
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        auto* label = new QLabel("On start");
        auto* box = new QComboBox();
        box->addItems({"Show the start page", "Restore the last session", "Open nothing"});
        box->setCurrentIndex(from);
        label->setBuddy(box);
        layout->addWidget(label);
        layout->addWidget(box);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        QVERIFY(face);
        // The first child of the box is its list, whose entries are checked at the end although
        // the list is never opened.
        QAccessibleInterface* list = face->child(0);
        QVERIFY(list);

        if (key > 0) {
            box->setFocus();
            QTRY_VERIFY(box->hasFocus());
            QTest::keyClick(box, Qt::Key(key));
        } else if (key < 0) {
            // While this lives the box emits no currentIndexChanged, so the accessible side cannot
            // rely on that signal to learn of the new entry. The blocker ends with this branch.
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(to);
        } else {
            box->setCurrentIndex(to);
        }
        // Paints at once and not on a later pass of the event loop, so the box has been drawn with
        // its new entry before the values are read.
        box->repaint();
        QCOMPARE(box->currentIndex(), to);

        QCOMPARE(face->text(QAccessible::Name), QString("On start"));
        QCOMPARE(face->text(QAccessible::Value), box->itemText(to));
        QAccessibleTextInterface* text = face->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), box->itemText(to));
        // Gathers every entry marked as selected. Comparing with a list of one proves that the
        // right entry is marked and that the previous one no longer is.
        QStringList marked;
        for (int i = 0; i < list->childCount(); ++i) {
            if (list->child(i)->state().selected)
                marked << list->child(i)->text(QAccessible::Name);
        }
        QCOMPARE(marked, QStringList{box->itemText(to)});
    }

    // The program's file dialogs are the toolkit's own: their choice boxes are named by the
    // labels shown before them.
    void fileDialogChoicesAreNamedByTheirLabels()
    {
        ChoiceAccessible::Install();
        QFileDialog dialog(nullptr, "Open file", QDir::tempPath(), "Records (*.edf);;All (*)");
        // A native dialog would have no QComboBox children to examine, so Qt's own widget dialog
        // is requested, and before show().
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList names;
        for (QComboBox* box : dialog.findChildren<QComboBox*>()) {
            // Boxes that are not on screen are passed over; the count at the end covers the
            // visible ones.
            if (!box->isVisible())
                continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
            QVERIFY(face);
            const QString name = face->text(QAccessible::Name);
            // A name must contain a letter and differ from the entry shown, so a box that merely
            // repeats its value as its name does not pass. The message tells which box failed.
            QVERIFY2(std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); })
                         && name != face->text(QAccessible::Value),
                     qPrintable(box->objectName() + ": \"" + name + "\""));
            names << name;
        }
        // These are the box for the folder and the one for the file type. The count also keeps the
        // loop from passing because it found no box at all.
        QCOMPARE(names.size(), 2);
    }

    void validationSlotRunsOnDemand()
    {
        TextInputValidationDialog dialog(nullptr, "ok");
        QVERIFY(!dialog.label());
        // With no receiver connected the error string stays empty, which counts as valid and
        // enables the accept button.
        dialog.validation();
        QVERIFY(dialog.acceptButton()->isEnabled());
        connect(&dialog, &InputValidationDialog::validate,
                [](QVariant, QString& error) { error = "never"; });
        // The same text is now rejected by the receiver added since, so a call without any text
        // change must also take the enabled state back.
        dialog.validation();
        QVERIFY(!dialog.acceptButton()->isEnabled());
        QCOMPARE(dialog.errorLabel()->text(), QString("never"));
    }
};

// The entry point comes from this macro, and the moc output for the class above must come after
// its definition.
TARVEX_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
