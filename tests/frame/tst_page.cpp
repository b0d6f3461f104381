/*
 * Exercises the base page through a small subclass that supplies a kind name and opens the
 * connection list to the tests. The argument drives the id and the change signal, while the uuid
 * stays the same when the argument changes, so two pages with equal ids can still be told apart.
 * Connections put in the list end with deinit(); others between the same objects go on.
 */
#include "support/TestMain.h"

#include "frame/studio/AbstractPage.h"

#include <QSignalSpy>
#include <QTimer>

namespace {
class RecordPage : public AbstractPage
{
    Q_OBJECT
public:
    using AbstractPage::AbstractPage;
    QString name() const override { return QStringLiteral("PageViewRecord"); }
    ConnectionHelper& pageConnections() { return connections; }
};
}

class TestPage : public QObject
{
    Q_OBJECT
private slots:
    void freshPageIsNamedAfterItsKind()
    {
        RecordPage page;
        QCOMPARE(page.objectName(), QString("page"));
        QCOMPARE(page.id(), QString("PageViewRecord"));
        // No translation in "Studio": the title is the name itself.
        QCOMPARE(page.title(), QString("PageViewRecord"));
        QVERIFY(page.description().isEmpty());
        QVERIFY(page.commands().isEmpty());
        QVERIFY(!page.usesDevices());
        QVERIFY(!page.usesCamera());
        QVERIFY(!page.fillMenu(nullptr));
    }

    void idCarriesArgumentInParentheses_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("id");
        QTest::newRow("path") << "C:/data/r1/Experiment.exml"
                              << "PageViewRecord(C:/data/r1/Experiment.exml)";
        // Only the outer pair belongs to the id. Parentheses inside the argument are left as they
        // are.
        QTest::newRow("parentheses kept") << "C:/a(1)/x.exml" << "PageViewRecord(C:/a(1)/x.exml)";
        QTest::newRow("blank kept") << " x" << "PageViewRecord( x)";
    }
    void idCarriesArgumentInParentheses()
    {
        QFETCH(QString, argument);
        QFETCH(QString, id);
        RecordPage page;
        QSignalSpy changed(&page, &AbstractPage::argumentChanged);
        page.setArgument(argument);
        QCOMPARE(page.id(), id);
        QCOMPARE(page.argument(), argument);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toString(), QString());
        QCOMPARE(changed[0][1].toString(), argument);

        // An equal argument must stay silent, so the count remains 1. Clearing it gives the second
        // signal, whose first value is the old argument.
        page.setArgument(argument);
        QCOMPARE(changed.count(), 1);
        page.setArgument(QString());
        QCOMPARE(page.id(), QString("PageViewRecord"));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(changed[1][0].toString(), argument);
    }

    void uuidsAreUniqueAndStable()
    {
        RecordPage a;
        RecordPage b;
        a.setArgument("x");
        b.setArgument("x");
        QCOMPARE(a.id(), b.id());
        QVERIFY(a.uuid() != b.uuid());
        // 36 characters of UUID text, 32 hex digits and 4 hyphens, plus the two braces.
        QCOMPARE(a.uuid().size(), 38);
        QVERIFY(a.uuid().startsWith('{') && a.uuid().endsWith('}'));
        const QString before = a.uuid();
        a.setArgument("y");
        QCOMPARE(a.uuid(), before);
    }

    void deinitEndsOnlyThePagesOwnConnections()
    {
        RecordPage page;
        QTimer source;
        int kept = 0;
        int other = 0;
        page.pageConnections() << connect(&source, &QTimer::objectNameChanged, &page,
                                          [&] { ++kept; });
        // Same sender, signal and receiver as above, but not in the page's list. Renaming to "a"
        // raises both counters to 1; after deinit() the rename to "b" reaches only this one,
        // giving 1 and 2.
        connect(&source, &QTimer::objectNameChanged, &page, [&] { ++other; });
        source.setObjectName("a");
        page.deinit();
        source.setObjectName("b");
        QCOMPARE(kept, 1);
        QCOMPARE(other, 2);
    }
};

TARVEX_TEST_MAIN(TestPage)
#include "tst_page.moc"
