/*
 * Exercises the start page, its tile gallery, the settings page and the about page inside the
 * test's own process. One session, started before the first test, supplies the window, view and
 * server that the page tests share, so a page opened by one test stays open for the next unless it
 * is closed. The gallery layout is checked on a separate widget with plain child widgets and needs
 * nothing from the session.
 */
#include "support/TestMain.h"

#include "app/TarvexSession.h"
#include "app/TarvexModel.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "app/pages/PageSettings.h"
#include "core/server/HTWSServer.h"
#include "app/start/GalleryWidget.h"
#include "app/start/PageTarvexStart.h"
#include "widgets/about/AboutAppWidget.h"
#include "widgets/factories/IconWidget.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/properties/PropertyTabWidget.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

class TestStartPage : public QObject
{
    Q_OBJECT

    TarvexSession session;

    // openPage() returns a uuid, which is then looked up among the open pages; null when none
    // carries it. Callers check the result before using it.
    AbstractPage* openedPage(const QString& id)
    {
        const QString uuid = session.view->openPage(id);
        for (AbstractPage* page : session.view->openPages())
            if (page->uuid() == uuid)
                return page;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Both are set before Start(), so that they are in place when the session is created. The
        // about page test asks the server for its port instead of assuming one.
        qputenv("TARVEX_HTTP_PORT", "0");
        qputenv("TARVEX_WS_PORT", "0");
        session = TarvexSession::Start();
    }

    void theGalleryFillsRowsOfWholeColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QSize>("content");
        // A cell is 168 wide and high: a tile of 160 and a gap of 8, with no gap after the last.
        // So 700 / 168 gives 4 columns, 4 * 168 - 8 = 664 across, and two rows make 2 * 168 - 8 =
        // 328.
        QTest::newRow("five in four columns") << 700 << 5 << 4 << QSize(664, 328);
        // The row count is tiles / columns + 1, so a full last row still adds an empty one: 4 / 4
        // + 1 = 2 rows, again 328 high.
        QTest::newRow("four fill one row, one row more") << 700 << 4 << 4 << QSize(664, 328);
        // No tiles still count as one row: 168 - 8 = 160.
        QTest::newRow("empty") << 700 << 0 << 4 << QSize(664, 160);
        // 120 / 168 gives no column, so the content width is 0 and the tiles stack in one line.
        // The extra row counts here too: 4 * 168 - 8 = 664.
        QTest::newRow("narrower than a cell") << 120 << 3 << 0 << QSize(0, 664);
    }
    void theGalleryFillsRowsOfWholeColumns()
    {
        QFETCH(int, width);
        QFETCH(int, tiles);
        QFETCH(int, columns);
        QFETCH(QSize, content);
        GalleryWidget gallery;
        gallery.resize(width, 400);
        gallery.setTileSize(QSize(160, 160));
        QList<QWidget*> added;
        for (int i = 0; i < tiles; ++i) {
            added << new QWidget();
            gallery.addWidget(added.last());
        }
        // A null widget must add no item; otherwise the comparison with the added list fails.
        gallery.addWidget(nullptr);
        QCOMPARE(gallery.items(), added);
        QCOMPARE(gallery.columns(), columns);
        QCOMPARE(gallery.contentSize(), content);
        for (int i = 0; i < tiles; ++i) {
            // Zero columns would divide by zero, so the tile's index becomes its row. With 4
            // columns, tile 4 lands in column 0, row 1, at (0, 168).
            const int column = columns > 0 ? i % columns : 0;
            const int row = columns > 0 ? i / columns : i;
            QCOMPARE(added[i]->geometry(), QRect(column * 168, row * 168, 160, 160));
        }
    }

    void tilesAppearOnlyForKindsTheApplicationHas()
    {
        AbstractPage* start = openedPage("PageStart");
        auto* page = qobject_cast<PageTarvexStart*>(start);
        QVERIFY(page);
        QCOMPARE(page->tiles().size(), 7);
        // Of the kinds with a tile, the live page, the belt page, the records database, the
        // record viewer, the camera page, the tracking page and the tracking records have joined.
        QCOMPARE(page->gallery()->items().size(), 7);
        QCOMPARE(page->tiles().first().pageName, QString("PageEXG"));
        QVERIFY(page->findChild<PropertyListControl*>());
    }

    void aTileOpensItsPage()
    {
        // This page is built apart from the view, yet clicking its tile must open the camera page
        // in the shared session's window.
        PageTarvexStart page;
        page.init();
        // The camera's tile comes after the live pages', the database's and the viewer's,
        // before tracking.
        QCOMPARE(page.gallery()->items().size(), 7);
        // Indexes start at 0, so this is the fifth tile; a kind inserted before the camera shifts
        // it.
        auto* tile = qobject_cast<QPushButton*>(page.gallery()->items().at(4));
        QVERIFY(tile);
        QVERIFY(tile->findChild<IconWidget*>());
        QCOMPARE(tile->findChild<IconWidget*>()->size(), QSize(80, 80));
        QCOMPARE(tile->findChild<QLabel*>("subtext")->text(), QString());
        tile->click();
        auto* tabs = session.window->tabWidget();
        // Compared with the translated title, so the check does not depend on the language in use.
        QCOMPARE(tabs->tabText(tabs->currentIndex()),
                 QCoreApplication::translate("Studio", "PageCamera"));
        AbstractPage* camera = session.view->findPage("PageCamera", QString());
        QVERIFY(camera);
        // Closed again so that the camera page does not stay open in the session for the tests
        // that follow.
        QVERIFY(session.view->closePage(camera->uuid()));
    }

    void theSettingsPageShowsEveryCategory()
    {
        // The cast gives null both for a missing page and for one of another type, so one check
        // covers both.
        auto* page = qobject_cast<PageSettings*>(openedPage("PageSettings"));
        QVERIFY(page);
        PropertyTabWidget* tabs = page->tabWidget();
        QVERIFY(tabs);
        QCOMPARE(tabs->getTabWidget()->objectName(), QString("normalTabWidget"));
        QStringList titles;
        for (int i = 0; i < tabs->getTabWidget()->count(); ++i)
            titles << tabs->getTabWidget()->tabText(i);
        // A lower bound, so new categories do not break the test; the titles found are printed
        // when there are too few.
        QVERIFY2(titles.size() >= 5, qPrintable(titles.join(", ")));
        // The same id brings the open page to the front.
        QCOMPARE(openedPage("PageSettings"), page);
    }

    void theAboutPageLinksToTheServer()
    {
        AbstractPage* page = openedPage("PageAbout");
        QVERIFY(page);
        QVERIFY(page->findChild<AboutAppWidget*>());
        const int port = session.model->server()->portHTTP();
        const QStringList addresses = AboutAppWidget::IPv4Addresses();
        QStringList texts;
        // All button texts are gathered first, so neither the order of the buttons nor any extra
        // ones matter.
        for (QPushButton* button : page->findChildren<QPushButton*>())
            texts << button->text();
        // Each address needs a button reading address, colon and the server's actual port. On a
        // machine that lists no address the loop checks nothing.
        for (const QString& address : addresses)
            QVERIFY(texts.contains(address + ":" + QString::number(port)));
    }
};

TARVEX_TEST_MAIN(TestStartPage)
#include "tst_startpage.moc"
