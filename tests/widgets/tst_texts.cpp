/*
 * Checks that the texts used by the widgets are translated into Russian and that the console and
 * the file filters follow the selected language. One case looks up each text by context and source
 * text without touching the current language. The other switches the language for the whole
 * process, reads the resulting texts and switches to English at the end.
 */
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "widgets/console/GlobalConsoleWidget.h"
#include "widgets/properties/SpecialPropertyView.h"

#include <QAction>
#include <QMenu>

namespace {

// Gives public access to two members of the console widget, so that the test can call them
// directly.
class ConsoleView : public GlobalConsoleWidget
{
public:
    using GlobalConsoleWidget::createContextMenu;
    using GlobalConsoleWidget::standardSaveFilePath;
};

} // namespace

// The toolkit's own texts must exist in the Russian interface, or the widgets
// show English words in it.
class TestTexts : public QObject
{
    Q_OBJECT

private slots:
    void toolkitTextsHaveRussianTranslation_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("text");
        // These are lookup keys and must match the source texts character for character, including
        // the trailing space in "built on ".
        const char* generic[] = {
            // dialogs, menu button and about panel
            "Save", "Cancel", "Close", "Version", "built on ", "OS", "-bit", "IP address",
            "Feedback", "Developers", "Manual", "Open app manual", "Open API in browser",
            "ChangeLog", "Open change log", "New version", "Copy", "Open link",
            // settings editor and file tree
            "Other", "Image", "Video", "Title", "Show in explorer", "Move to trash",
            // console view
            "Copy all to clipboard", "Select all", "Copy selected", "Clear", "Save to file",
            "Quick save to file (Documents)", "Console", "Cannot save to"};
        for (const char* text : generic)
            QTest::newRow(text) << "Generic" << text;
        QTest::newRow("key column") << "KeyValueTableWidget" << "Key/Name";
        QTest::newRow("value column") << "KeyValueTableWidget" << "Value";
        QTest::newRow("paste error") << "QTableWidgetWithCopyPaste" << "Error";
        QTest::newRow("download tip") << "NewVersionChecker" << "Click to download new version";
        QTest::newRow("reset tip") << "BasePropertyView" << "Set default to";
        QTest::newRow("reset name") << "BasePropertyView" << "Reset %1";
        QTest::newRow("browse caption") << "SpecialPropertyView" << "Open";
        QTest::newRow("light theme") << "ColorThemeEnum" << "Light";
    }

    void toolkitTextsHaveRussianTranslation()
    {
        QFETCH(QString, context);
        QFETCH(QString, text);
        // A lookup without a translation is recognised by getting the source text back. A
        // translation spelled exactly like its source would therefore fail as well.
        QVERIFY2(LanguageContext::translate(context, text, "ru-RU") != text,
                 qPrintable(context + ": " + text));
    }

    void consoleMenuAndFileFiltersFollowTheLanguage()
    {
        // Comes before the view is created, so that its texts are made in Russian. The return
        // value names the language now in use.
        QCOMPARE(LanguageContext::setLanguage("ru-RU"), QString("ru-RU"));
        ConsoleView view;
        QMenu* menu = view.createContextMenu();
        QStringList texts;
        for (QAction* action : menu->actions()) {
            // Separators carry no text and would put empty entries into the list.
            if (!action->isSeparator())
                texts << action->text();
        }
        // The menu is handed to the caller, who has to delete it; the texts were copied before.
        delete menu;
        QCOMPARE(texts, QStringList({"Копировать всё в буфер обмена", "Выделить всё",
                                     "Копировать выделенное", "Очистить", "Сохранить в файл",
                                     "Быстрое сохранение в файл (Документы)"}));
        QVERIFY(view.standardSaveFilePath().contains("_Консоль_"));
        QVERIFY(SpecialPropertyView::fileFilter("Image").startsWith("Изображение"));
        QVERIFY(SpecialPropertyView::fileFilter("Video").startsWith("Видео"));
        QCOMPARE(SpecialPropertyView::fileFilter(QString()), QString("Любой файл(*.*)"));

        QCOMPARE(LanguageContext::setLanguage("en-US"), QString("en-US"));
        // The same static call now answers in English, so the filter text is looked up on each
        // call and not kept from the first one.
        QCOMPARE(SpecialPropertyView::fileFilter(QString()), QString("Any file(*.*)"));
    }
};

TARVEX_TEST_MAIN(TestTexts)
#include "tst_texts.moc"
