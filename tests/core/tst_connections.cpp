/*
 * Checks how connections, bindings and lists behave when the objects they refer to change or die.
 * Small Value objects act as both senders and receivers: their write counter and their signals
 * show whether a change got through, how often, and whether it came back. Objects that must die in
 * the middle of a test are held by unique_ptr and reset, and a later signal then shows whether
 * anything is still connected.
 */
#include "support/TestMain.h"

#include "core/connections/ConnectionHelper.h"
#include "core/connections/NotifyString.h"
#include "core/connections/ObservableCollection.h"
#include "core/connections/PropertyBinder.h"

#include <QPointer>
#include <QSignalSpy>

#include <memory>

// A property with a notify signal that counts its writes.
class Value : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int silent READ silent WRITE setSilent)
public:
    int value() const { return current; }
    // Counts every call but signals only a real change. Without the equality check two values
    // bound both ways would keep setting each other off.
    void setValue(int v)
    {
        ++writes;
        if (current == v)
            return;
        current = v;
        emit valueChanged(v);
    }
    int silent() const { return quiet; }
    // Changes without any signal, so a binding has no means of noticing it.
    void setSilent(int v) { quiet = v; }
    // Invokable so that a binding can call it by its name; it follows value, with 7 giving 14.
    Q_INVOKABLE int doubled() const { return 2 * current; }

    int writes = 0;

signals:
    void valueChanged(int value);
    void ping();

private:
    int current = 0;
    int quiet = 0;
};

// An object that keeps its connections in a helper member and watches itself.
class SelfWatching : public QObject
{
public:
    explicit SelfWatching(QObject* other)
    {
        // The slot is empty because only the bookkeeping matters. The object hands itself to its
        // own helper as one of the two watched objects.
        helper.append(connect(other, &QObject::objectNameChanged, this, [] {}), this, other);
    }
    ConnectionHelper helper;
};

class TestConnections : public QObject
{
    Q_OBJECT

private slots:
    void appendWatchesEachObjectOnceAndEndsWithIt()
    {
        ConnectionHelper helper;
        auto watched = std::make_unique<QObject>();
        Value sender;
        int calls = 0;
        // The same object is given for both places and again in the next call, yet it must be
        // watched only once; the sender makes the second watched object.
        helper.append(connect(&sender, &Value::ping, this, [&] { ++calls; }), watched.get(),
                      watched.get());
        helper.append(connect(&sender, &Value::ping, this, [&] { ++calls; }), &sender,
                      watched.get());
        QCOMPARE(helper.getWatchedObjects().count(watched.get()), 1);
        QCOMPARE(helper.getWatchedObjects().size(), 2);

        emit sender.ping();
        QCOMPARE(calls, 2);
        // Both connections name this object, so its death ends both and the next ping leaves the
        // count at 2.
        watched.reset();
        emit sender.ping();
        QCOMPARE(calls, 2);
        QVERIFY(helper.getObjectConnections().isEmpty());
        // The sender stays watched although none of its connections are left.
        QCOMPARE(helper.getWatchedObjects(), QList<QObject*>{&sender});
    }

    void deathOfEitherObjectEndsConnectionWithThirdContext()
    {
        ConnectionHelper helper;
        Value sender;
        QObject context;
        auto owner = std::make_unique<QObject>();
        int calls = 0;
        // The owner is neither sender nor context, so Qt itself would keep this connection alive
        // after the owner's death; only the helper can end it.
        helper.append(connect(&sender, &Value::ping, &context, [&] { ++calls; }), &sender,
                      owner.get());
        owner.reset();
        emit sender.ping();
        QCOMPARE(calls, 0);
    }

    void clearEndsEverythingAndWatchesAgainAfterwards()
    {
        ConnectionHelper helper;
        Value sender;
        auto watched = std::make_unique<QObject>();
        int plain = 0;
        int kept = 0;
        // Added without objects to watch, so no death would end it, but clear() has to.
        helper << connect(&sender, &Value::ping, this, [&] { ++plain; });
        helper.append(connect(&sender, &Value::ping, this, [&] { ++kept; }), &sender,
                      watched.get());
        helper.clear();
        emit sender.ping();
        QCOMPARE(plain + kept, 0);
        QVERIFY(helper.getWatchedObjects().isEmpty());

        // The same object is watched a second time. If clear() had left it marked as watched, its
        // death would go unnoticed and kept would rise to 1.
        helper.append(connect(&sender, &Value::ping, this, [&] { ++kept; }), &sender,
                      watched.get());
        QVERIFY(helper.getWatchedObjects().contains(watched.get()));
        watched.reset();
        emit sender.ping();
        QCOMPARE(kept, 0);
        QVERIFY(helper.getObjectConnections().isEmpty());

        // A helper that was never used has to survive clear() too.
        ConnectionHelper empty;
        empty.clear();
        QVERIFY(empty.getConnections().isEmpty());
    }

    void helperDestroyedBeforeItsWatchedObjectIsNeverReached()
    {
        // The helper is a member of the watched object, so it dies before the
        // object's destroyed signal; and a helper destroyed early must not be
        // reached by the watcher either.
        QObject other;
        // Created and destroyed in one step, while the other watched object lives on.
        delete new SelfWatching(&other);
        {
            ConnectionHelper shortLived;
            // An empty connection is enough, since only the watching of the object is tried here.
            shortLived.append(QMetaObject::Connection(), &other, &other);
        }
        // Emits the signal the deleted object was connected to. At the end of the test this object
        // dies after both helpers, so its destroyed signal must not reach either.
        other.setObjectName("alive");
    }

    void globalHelperIsNamedAndUnique()
    {
        QCOMPARE(ConnectionHelper::Global()->getName(), QString("Global"));
        QCOMPARE(ConnectionHelper::Global(), ConnectionHelper::Global());
    }

    void propertyBindingModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("targetAfterSourceChange");
        QTest::addColumn<int>("sourceAfterTargetChange");
        // The target starts at 1 from the binding, then the source is set to 5 and the target to
        // 9. Two-way passes both changes on; one-way leaves the source at 5; one-time leaves the
        // target at 1 after the first step.
        QTest::newRow("two-way") << int(PropertyBinder::TwoWay) << 5 << 9;
        QTest::newRow("one-way") << int(PropertyBinder::OneWay) << 5 << 5;
        QTest::newRow("one-time") << int(PropertyBinder::OneTime) << 1 << 5;
    }

    void propertyBindingModes()
    {
        QFETCH(int, mode);
        QFETCH(int, targetAfterSourceChange);
        QFETCH(int, sourceAfterTargetChange);
        Value source;
        Value target;
        // Set before binding, so the value 1 in the target shows that every mode copies once at
        // the start.
        source.setValue(1);
        PropertyBinder binder;
        QVERIFY(binder.bind(&source, &target, "value", "value",
                            PropertyBinder::BindingMode(mode)));
        QCOMPARE(target.value(), 1);
        source.setValue(5);
        QCOMPARE(target.value(), targetAfterSourceChange);
        target.setValue(9);
        QCOMPARE(source.value(), sourceAfterTargetChange);
    }

    void twoWayBindingSettlesAfterOneExchange()
    {
        Value source;
        Value target;
        PropertyBinder binder;
        QVERIFY(binder.bind(&source, &target, "value", "value"));
        // Binding may already have written to either side, so counting starts after it.
        source.writes = target.writes = 0;
        source.setValue(3);
        // The target is written once; its echo finds equal values and writes nothing back.
        QCOMPARE(target.writes, 1);
        // This one write is the test's own setValue.
        QCOMPARE(source.writes, 1);
    }

    void failedBindLeavesBinderUnbound()
    {
        Value source;
        Value target;
        PropertyBinder binder;
        QVERIFY(binder.bind(&source, &target, "value", "value"));
        // A failed bind also gives up the binding that was there before, so the 4 set below does
        // not arrive and the target keeps its 0.
        QVERIFY(!binder.bind(&source, &target, "value", "missing"));
        QVERIFY(!binder.isBound());
        source.setValue(4);
        QCOMPARE(target.value(), 0);
        QVERIFY(!binder.bind(nullptr, &target, "value", "value"));
    }

    void bindingEndsWhenAnObjectDies()
    {
        auto source = std::make_unique<Value>();
        Value target;
        PropertyBinder binder;
        QVERIFY(binder.bind(source.get(), &target, "value", "value"));
        source.reset();
        QVERIFY(!binder.isBound());
        // The target outlives its partner, and changing it must not reach the destroyed source.
        target.setValue(2);
    }

    void methodBindingFollowsListedPropertiesWithTargetSignalsBlocked()
    {
        Value source;
        Value target;
        QSignalSpy targetChanges(&target, &Value::valueChanged);
        source.setValue(2);
        PropertyBinder binder;
        // One property signals its changes, one does not and one does not exist. The last two must
        // not make the binding fail, and the first is enough to keep it up to date.
        QVERIFY(binder.bind(&source, &target, {"value", "silent", "nothing"}, "doubled()",
                            "value"));
        QCOMPARE(target.value(), 4);
        source.setValue(7);
        QCOMPARE(target.value(), 14);
        // The target went to 4 and then to 14 without a signal, so whoever listens to it is not
        // told about changes made by this kind of binding.
        QCOMPARE(targetChanges.count(), 0);
        QVERIFY(!target.signalsBlocked());
    }

    void methodBindingToMissingMethodListsMethodsAndFails()
    {
        Value source;
        Value target;
        PropertyBinder binder;
        // The expected messages must be announced before the call: first the missing method, then
        // the list of those available, which has to include doubled().
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("Method \"tripled\\(\\)\" not found, available"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("\"doubled\""));
        QVERIFY(!binder.bind(&source, &target, {"value"}, "tripled()", "value"));
        QVERIFY(!binder.isBound());
    }

    void collectionReportsEveryChange()
    {
        ObservableCollection collection;
        QSignalSpy changes(&collection, &ObservableCollection::collectionChanged);
        QSignalSpy counts(&collection, &ObservableCollection::countChanged);
        QObject a, b, c;
        collection.add(&a);
        collection.add(QList<QObject*>{&b, &c});
        collection.add(QList<QObject*>{});
        // Adding an empty list is reported like any other addition.
        QCOMPARE(changes.count(), 3);
        // The first argument of the signal holds the added items, the second the removed ones.
        QCOMPARE(changes[1][0].value<QList<QObject*>>(), (QList<QObject*>{&b, &c}));
        // The counts reported so far are 1, 3 and 3.
        QCOMPARE(counts[2][0].toInt(), 3);

        collection.remove(&b);
        QCOMPARE(changes.last()[1].value<QList<QObject*>>(), QList<QObject*>{&b});
        QCOMPARE(collection.list(), (QList<QObject*>{&a, &c}));
        collection.insertAt(&b, 0);
        QCOMPARE(collection.indexOf(&b), 0);

        collection.clear();
        // Clearing names no removed items: both lists are empty, so a listener has to look at the
        // collection itself to learn that it is empty.
        QCOMPARE(changes.last()[0].value<QList<QObject*>>(), QList<QObject*>{});
        QCOMPARE(changes.last()[1].value<QList<QObject*>>(), QList<QObject*>{});
        QCOMPARE(counts.last()[0].toInt(), 0);
        collection.clear();
        QCOMPARE(counts.last()[0].toInt(), 0);
    }

    void collectionIgnoresNullItemsAndBadIndices()
    {
        ObservableCollection collection;
        QObject a;
        collection.add(&a);
        // Created after the first addition, so any signal it records comes from the calls that
        // should be ignored.
        QSignalSpy changes(&collection, &ObservableCollection::collectionChanged);
        // The cast selects the overload for a single item.
        collection.add(static_cast<QObject*>(nullptr));
        collection.insertAt(nullptr, 0);
        collection.removeAt(-1);
        // The count is one past the last valid index, the nearest one that must be refused.
        collection.removeAt(collection.count());
        QObject absent;
        collection.remove(&absent);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(collection.at(collection.count()), nullptr);
        QCOMPARE(collection.at(0), &a);
        collection.add(NList<QObject*>{nullptr, &a});
        QCOMPARE(collection.count(), 3);
    }

    void notifyStringEmitsEveryTime()
    {
        NotifyString text("a");
        QSignalSpy spy(&text, &NotifyString::changedValue);
        // The text already is "a", yet each call emits, unlike the setter of Value above.
        text.setValue("a");
        text.setValue("a");
        QCOMPARE(spy.count(), 2);
        QCOMPARE(text.property("Value").toString(), QString("a"));
        const QMetaObject* meta = text.metaObject();
        // Class information is plain text, so the comparison is with the word "true" and not with
        // a bool.
        QCOMPARE(meta->classInfo(meta->indexOfClassInfo("ValueEditable")).value(), "true");
    }
};

TARVEX_TEST_MAIN(TestConnections)
#include "tst_connections.moc"
