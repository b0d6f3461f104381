/*
 * Feeds key codes and key messages straight into GlobalKeyboard, so no real key press is needed.
 * Table rows check how virtual key codes translate to Qt keys, and the message test follows a code
 * into the modifier flags and the four signals. The tests that listen for signals share one
 * instance, so the message test releases the modifiers it pressed and cuts its connections before
 * it ends. A last test pins the id strings of the file tree.
 */
#include "support/TestMain.h"

#include "widgets/filetree/FileTreeIds.h"
#include "widgets/keyboard/GlobalKeyboard.h"

#include <QSignalSpy>

class TestKeyboardHook : public QObject
{
    Q_OBJECT

private slots:
    // An expected key of 0 means that the code has no mapping. The rows take both ends of each
    // range, such as 48 and 57 for the digits, and codes just outside, such as 47, 91 and 124, so
    // a range that is off by one fails.
    void mapsVirtualKeys_data()
    {
        QTest::addColumn<uint>("virtualKey");
        QTest::addColumn<int>("key");
        // Return maps to Key_Enter, which Qt keeps apart from Key_Return, so a listener that
        // compares with Key_Return does not match.
        QTest::newRow("Return") << 13u << int(Qt::Key_Enter);
        QTest::newRow("Control") << 17u << int(Qt::Key_Control);
        QTest::newRow("left Control") << 162u << int(Qt::Key_Control);
        QTest::newRow("right Control") << 163u << int(Qt::Key_Control);
        QTest::newRow("Escape") << 27u << int(Qt::Key_Escape);
        QTest::newRow("Space") << 32u << int(Qt::Key_Space);
        QTest::newRow("Page Up") << 33u << int(Qt::Key_PageUp);
        QTest::newRow("Page Down") << 34u << int(Qt::Key_PageDown);
        QTest::newRow("Left") << 37u << int(Qt::Key_Left);
        QTest::newRow("Up") << 38u << int(Qt::Key_Up);
        QTest::newRow("Right") << 39u << int(Qt::Key_Right);
        QTest::newRow("Down") << 40u << int(Qt::Key_Down);
        QTest::newRow("0") << 48u << int(Qt::Key_0);
        QTest::newRow("9") << 57u << int(Qt::Key_9);
        QTest::newRow("A") << 65u << int(Qt::Key_A);
        QTest::newRow("Z") << 90u << int(Qt::Key_Z);
        QTest::newRow("F1") << 112u << int(Qt::Key_F1);
        QTest::newRow("F12") << 123u << int(Qt::Key_F12);
        QTest::newRow("left Shift") << 160u << int(Qt::Key_Shift);
        QTest::newRow("right Shift") << 161u << int(Qt::Key_Shift);
        QTest::newRow("left Alt") << 164u << int(Qt::Key_Alt);
        QTest::newRow("right Alt") << 165u << int(Qt::Key_Alt);
        QTest::newRow("plus") << 187u << int(Qt::Key_Plus);
        QTest::newRow("minus") << 189u << int(Qt::Key_Minus);
        // Shift and Alt map only through their left and right codes, while Control also maps
        // through its generic code 17.
        QTest::newRow("generic Shift") << 16u << 0;
        QTest::newRow("generic Alt") << 18u << 0;
        QTest::newRow("keypad 0") << 96u << 0;
        QTest::newRow("before digits") << 47u << 0;
        QTest::newRow("after letters") << 91u << 0;
        QTest::newRow("F13") << 124u << 0;
    }

    void mapsVirtualKeys()
    {
        QFETCH(uint, virtualKey);
        QFETCH(int, key);
        QCOMPARE(GlobalKeyboard::getQKeyIndex(virtualKey), key);
        // The two lookups report a missing mapping differently: code 96 gives 0 from getQKeyIndex
        // and Key_unknown from getQKey.
        QCOMPARE(GlobalKeyboard::getQKey(virtualKey), key ? Qt::Key(key) : Qt::Key_unknown);
    }

    void keyMessagesBecomeSignals()
    {
        GlobalKeyboard* keyboard = GlobalKeyboard::Instance();
        QStringList log;
        // One shared list shows the order between different signals, which separate spies would
        // not. The lambdas hold a reference to the local list while the keyboard outlives this
        // function, so the connections are kept for cutting at the end.
        QMetaObject::Connection c[4] = {
            connect(keyboard, &GlobalKeyboard::keyPressed, this,
                    [&log](Qt::Key k) { log << QString("pressed %1").arg(k, 0, 16); }),
            connect(keyboard, &GlobalKeyboard::keyPressedRaw, this,
                    [&log](uint32_t k) { log << QString("pressedRaw %1").arg(k); }),
            connect(keyboard, &GlobalKeyboard::keyReleased, this,
                    [&log](Qt::Key k) { log << QString("released %1").arg(k, 0, 16); }),
            connect(keyboard, &GlobalKeyboard::keyReleasedRaw, this,
                    [&log](uint32_t k) { log << QString("releasedRaw %1").arg(k); })};

        keyboard->processKeyMessage(GlobalKeyboard::KeyDownMessage, 162);
        QVERIFY(keyboard->isCtrlPressed());
        keyboard->processKeyMessage(GlobalKeyboard::KeyDownMessage, 161);
        QVERIFY(keyboard->isShiftPressed());
        keyboard->processKeyMessage(GlobalKeyboard::KeyUpMessage, 162);
        QVERIFY(!keyboard->isCtrlPressed());
        // Releasing Control must leave Shift held, as each modifier is tracked on its own.
        QVERIFY(keyboard->isShiftPressed());
        // A system-key message (Alt combination) changes nothing.
        keyboard->processKeyMessage(260, 164);
        QVERIFY(!keyboard->isAltPressed());
        keyboard->processKeyMessage(GlobalKeyboard::KeyUpMessage, 161);
        keyboard->processKeyMessage(GlobalKeyboard::KeyDownMessage, 96);

        // Qt keys are logged in hexadecimal: 1000021 is Key_Control, 1000020 is Key_Shift and
        // 1ffffff is Key_unknown. The mapped signal comes before the raw one, and the unmapped
        // code 96 still sends both. Code 164 is absent because its message was ignored.
        QCOMPARE(log, (QStringList{"pressed 1000021", "pressedRaw 162", "pressed 1000020",
                                   "pressedRaw 161", "released 1000021", "releasedRaw 162",
                                   "released 1000020", "releasedRaw 161", "pressed 1ffffff",
                                   "pressedRaw 96"}));
        QVERIFY(!keyboard->isShiftPressed());
        for (const auto& connection : c)
            disconnect(connection);
    }

    void fedKeysReachTheInstance()
    {
        // The spies watch the instance while the keys go in through static functions, which shows
        // that both lead to the same object.
        QSignalSpy pressed(GlobalKeyboard::Instance(), &GlobalKeyboard::keyPressed);
        QSignalSpy released(GlobalKeyboard::Instance(), &GlobalKeyboard::keyReleased);
        GlobalKeyboard::emitKeyPressed(Qt::Key_F5);
        GlobalKeyboard::emitKeyReleased(Qt::Key_F5);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<Qt::Key>(), Qt::Key_F5);
        QCOMPARE(released.count(), 1);
        QCOMPARE(GlobalKeyboard::Instance(), GlobalKeyboard::Instance());
    }

    void installingFailsWithoutAPlatformHook()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows offers the hook");
#endif
        GlobalKeyboard* keyboard = GlobalKeyboard::Instance();
        GlobalKeyboard::Install();
        QVERIFY(!GlobalKeyboard::IsInstalled());
        QVERIFY(!keyboard->setInstalled(true));
        QVERIFY(!keyboard->isInstalled());
        // Both requests return false here, so the result tells the installed state and not whether
        // the request was met.
        QVERIFY(!keyboard->setInstalled(false));
        GlobalKeyboard::Uninstall();
        QVERIFY(!GlobalKeyboard::IsInstalled());
    }

    void fileTreeIdsAreExact()
    {
        // The ids are compared with literals, so changing a constant fails here even if its users
        // change along with it.
        QCOMPARE(FileTreeIds::TitleColumn, QString("title"));
        QCOMPARE(FileTreeIds::RootFolderType, QString("root-folder"));
        QCOMPARE(FileTreeIds::FolderType, QString("folder"));
        QCOMPARE(FileTreeIds::FileType, QString("file"));
        QCOMPARE(FileTreeIds::ShowInExplorerAction, QString("showInExplorer"));
        QCOMPARE(FileTreeIds::DeleteAction, QString("delete"));
        QCOMPARE(FileTreeIds::RenameAction, QString("rename"));
    }
};

// The test class is declared in a source file, so the generated moc file has to be included below
// it for the Q_OBJECT parts to link.
TARVEX_TEST_MAIN(TestKeyboardHook)
#include "tst_keyboardhook.moc"
