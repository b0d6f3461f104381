/*
 * Builds the about panel with different constructor arguments and checks what a user would find in
 * it, by looking up child labels and buttons by object name or by text. Two static functions, the
 * manual search and the developer list, are tested without a widget. The tests with a _data twin
 * run once per row, and the row's columns reach the test through QFETCH by name. No test leaves a
 * widget for the next, so their order does not matter.
 */
#include "support/TestMain.h"

#include "widgets/about/AboutAppWidget.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

class TestAbout : public QObject
{
    Q_OBJECT

    static QStringList buttonTexts(const QWidget& widget)
    {
        // findChildren also looks inside nested widgets, so a button is found wherever the layout
        // puts it. The callers test with contains and do not depend on the order.
        QStringList texts;
        for (QPushButton* button : widget.findChildren<QPushButton*>())
            texts << button->text();
        return texts;
    }

private slots:
    void theManualIsFoundByLanguageThenByName_data()
    {
        // The manual column holds a path relative to the test folder, a full URL or an empty
        // string for "nothing found". The test tells these three apart when it builds the expected
        // value.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("manual");
        QTest::newRow("none, no url") << QStringList{} << "" << "";
        QTest::newRow("none, url") << QStringList{} << "https://x.test/m" << "https://x.test/m";
        // Guide-en.pdf sorts first, but the search is made for "ru", so the language in the name
        // outweighs the order.
        QTest::newRow("language wins") << QStringList{"Guide-en.pdf", "Guide-ru.pdf"} << ""
                                       << "Guide-ru.pdf";
        // Neither name holds the language, so the first file is taken. The url column is filled to
        // show that a local file is preferred to it.
        QTest::newRow("first without language") << QStringList{"a.pdf", "b.pdf"} << "url"
                                                << "a.pdf";
        // In a subfolder the first file is not enough: notes.pdf is passed over and the name with
        // "Manual" in it wins.
        QTest::newRow("nested by name") << QStringList{"docs/notes.pdf", "docs/UserManual.pdf"}
                                        << "url" << "docs/UserManual.pdf";
        QTest::newRow("nested russian") << QStringList{"d/Руководство.pdf"} << ""
                                        << "d/Руководство.pdf";
        // A nested file whose name says nothing about a manual is not taken, unlike a.pdf at the
        // top level. With no URL to fall back on, the result is empty.
        QTest::newRow("nested other") << QStringList{"d/paper.pdf"} << "" << "";
    }
    void theManualIsFoundByLanguageThenByName()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, url);
        QFETCH(QString, manual);
        // A folder whose own path holds the language and the manual words must not count.
        QTemporaryDir dir(QDir::tempPath() + "/ru-Manual-Guide-XXXXXX");
        for (const QString& name : files) {
            // QFile::open does not create folders, so "docs/notes.pdf" needs its "docs" first. The
            // files stay empty because nothing is written to them; the rows differ in names alone.
            QDir().mkpath(QFileInfo(dir.filePath(name)).path());
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Found files come back with the folder in front, so "a.pdf" is expected as the temporary
        // folder's path plus "/a.pdf". A URL and the empty string are compared unchanged.
        const QString expected = manual.isEmpty() || manual.contains("://")
                                     ? manual
                                     : QDir(dir.path()).filePath(manual);
        QCOMPARE(AboutAppWidget::FindManual(dir.path(), "ru", url), expected);
    }

    void theBirthdayMarkPrecedesOnlyThatName()
    {
        // Zoe's 14 February 1990 matches this day and month and gets the mark. Adam misses by one
        // day, and "adam" has a null date, which leaves the name listed without a mark.
        const QDate today(2025, 2, 14);
        const QMap<QString, QDateTime> developers{
            {"Zoe", QDateTime(QDate(1990, 2, 14), QTime(12, 0))},
            {"Adam", QDateTime(QDate(1985, 2, 15), QTime(0, 0))},
            {"adam", QDateTime()},
        };
        // Sorted with capitals first; the year plays no part.
        QCOMPARE(AboutAppWidget::DevelopersText(developers, today, "*"),
                 QString("Adam<br/>* Zoe<br/>adam<br/>"));
    }

    void addressesAreLinksOnlyWithAPort()
    {
        // The expected addresses come from the same function at run time, so the test does not
        // depend on the machine's network. With no address the loop below has nothing to check.
        const QStringList addresses = AboutAppWidget::IPv4Addresses();
        AboutAppWidget plain("Lab", {}, QString(), QString(), {}, true, -1);
        QLabel* label = plain.findChild<QLabel*>("addressLabel");
        QVERIFY(label);
        QCOMPARE(label->text(), addresses.join("<br>"));
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);

        // With a port, the single text label gives way to one button per address, captioned like
        // "address:9475".
        AboutAppWidget linked("Lab", {}, QString(), QString(), {}, true, 9475);
        QVERIFY(!linked.findChild<QLabel*>("addressLabel"));
        for (const QString& address : addresses)
            QVERIFY(buttonTexts(linked).contains(address + ":9475"));

        // The false flag suppresses the address label even though a port is given.
        AboutAppWidget hidden("Lab", {}, QString(), QString(), {}, false, 9475);
        QVERIFY(!hidden.findChild<QLabel*>("addressLabel"));
    }

    void linksAndButtonsFollowTheirArguments()
    {
        AboutAppWidget about("Lab", {"https://one.test", "http://two.test"}, QString(),
                             "http://api.test", {}, false, -1);
        const QStringList texts = buttonTexts(about);
        QVERIFY(texts.contains("one.test"));
        QVERIFY(texts.contains("http://two.test"));
        QVERIFY(texts.contains("API"));
        // The application folder of a test holds no manual.
        QVERIFY(!texts.contains("Manual"));
    }

    void captionsStandOnlyOverContent_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<bool>("developers");
        QTest::addColumn<QStringList>("captions");
        // These rows list just the captions that come on top of the three fixed ones. The line
        // break in "Feedback\n" is part of the label's text and must match.
        QTest::newRow("nothing to reach") << QStringList() << false << QStringList{};
        QTest::newRow("a web link") << QStringList{"https://lab.test"} << false
                                    << QStringList{"Feedback\n"};
        QTest::newRow("developers") << QStringList() << true << QStringList{"Developers"};
    }
    void captionsStandOnlyOverContent()
    {
        QFETCH(QStringList, links);
        QFETCH(bool, developers);
        QFETCH(QStringList, captions);
        QMap<QString, QDateTime> names;
        if (developers)
            names.insert("A. Developer", QDateTime());
        AboutAppWidget about("Lab", links, QString(), QString(), names, false, -1);
        QStringList shown;
        // Captions are recognised by their object name, "graytext". Their order is compared too,
        // so moving a section in the panel changes this result.
        for (QLabel* label : about.findChildren<QLabel*>()) {
            if (label->objectName() == "graytext")
                shown << label->text();
        }
        QStringList expected{"Version", "OS", "Licence"};
        expected << captions;
        QCOMPARE(shown, expected);
        // The licence notice is always there and names where its text is.
        auto* licence = about.findChild<QLabel*>("licenceLabel");
        QVERIFY(licence);
        QVERIFY(licence->text().contains("GNU General Public License, version 3 or later"));
        QVERIFY(licence->text().contains("COPYING"));
        QVERIFY(licence->text().contains("https://www.gnu.org/licenses/gpl-3.0.html"));
        // Without a contact, the maker's line stands alone rather than under "Feedback".
        QCOMPARE(bool(about.findChild<QLabel*>("makerLabel")), links.isEmpty());
    }

    void theChangeLogCoversThePanelUntilClosed()
    {
        AboutAppWidget about("Lab", {}, QString(), QString(), {}, false, -1);
        about.resize(600, 400);
        QPushButton* open = about.findChild<QPushButton*>("changeLogButton");
        QVERIFY2(open, "the compiled-in change log offers its button");
        open->click();
        QWidget* panel = about.findChild<QWidget*>("changeLogPanel");
        QVERIFY(panel);
        QVERIFY(!panel->findChild<QLabel*>()->text().isEmpty());
        // The loop keeps the last button it finds, so this relies on the close button being the
        // last, or the sole, button in the panel.
        QPushButton* close = nullptr;
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            close = button;
        QVERIFY(close);
        close->click();
        // The wait runs the event loop, so a panel that is deleted later rather than inside the
        // click also passes.
        QTRY_VERIFY(!about.findChild<QWidget*>("changeLogPanel"));
    }
};

TARVEX_TEST_MAIN(TestAbout)
#include "tst_about.moc"
