/*
 * Checks the item tree and its model without a widget: search, flags, ownership, columns, data per
 * type, sorting, and the description as JSON and text. Items are made with new, filled with values
 * and hung below the model or another item. Cases that hang such items into a model end with
 * clear(true), which deletes them with all their descendants; items and actions on the stack are
 * left to their scope. Expected orders are written as lists of ids, so a failure shows which item
 * is out of place.
 */
#include "support/TestMain.h"

#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace {

// The new item has no parent yet; the caller has to add it to a collection or delete it.
NTreeItem* item(const QString& id, const QString& type, const QString& title = QString())
{
    auto* node = new NTreeItem(id, type);
    // Tests for null rather than empty, so that leaving the argument out stores no title at all
    // while an empty text would be stored. Sorting treats a missing value and an invalid one
    // differently, and the cases below depend on that.
    if (!title.isNull())
        node->setValue("title", title);
    return node;
}

// Lists the direct children in their current order and does not go deeper.
QStringList childIds(const NTreeCollection* parent)
{
    QStringList ids;
    for (const NTreeItem* child : parent->items())
        ids << child->id();
    return ids;
}

} // namespace

class TestTreeModel : public QObject
{
    Q_OBJECT
private slots:
    void findItemComparesALevelBeforeGoingDown()
    {
        NTreeModel model;
        QCOMPARE(model.findItem("x"), nullptr);
        NTreeItem* folder = item("folder", "folder");
        NTreeItem* deep = item("twin", "file");
        folder->addItem(deep);
        NTreeItem* shallow = item("twin", "file");
        model.addItem(folder);
        model.addItem(shallow);
        // A null item is ignored: the count below stays at two.
        model.addItem(nullptr);
        QCOMPARE(model.items().size(), 2);
        // The direct child wins although the grandchild comes first in pre-order.
        QCOMPARE(model.findItem("twin"), shallow);
        // Ids are compared with their case.
        QCOMPARE(model.findItem("TWIN"), nullptr);
        // A search started at an item covers what is below it, so here the deeper twin is found.
        QCOMPARE(folder->findItem("twin"), deep);
        model.clear(true);
    }

    void flagsShareBits_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("has");
        // Asking for no bit gives false, even though a flag is set.
        QTest::newRow("nothing asked") << int(NTreeItem::Editable) << 0 << false;
        // The number 3 asks for two bits at once, and one of them is enough for a yes. It must not
        // be read as asking for both.
        QTest::newRow("either of two, first") << int(NTreeItem::Editable) << 3 << true;
        QTest::newRow("either of two, second") << int(NTreeItem::SelectChildren) << 3 << true;
        QTest::newRow("other bit") << int(NTreeItem::DragEnabled) << 3 << false;
        QTest::newRow("expanded") << int(NTreeItem::Expanded) << 256 << true;
    }

    void flagsShareBits()
    {
        QFETCH(int, set);
        QFETCH(int, asked);
        QFETCH(bool, has);
        NTreeItem node("a", "file");
        QCOMPARE(node.flags(), 0);
        node.setFlag(set, true);
        QCOMPARE(node.hasFlag(asked), has);
        // Clearing takes the same bits out again that setting put in.
        node.setFlag(set, false);
        QVERIFY(!node.hasFlag(set));
    }

    void clearDeletesOnlyWhenAsked()
    {
        NTreeModel model;
        // A QPointer becomes null when its object is destroyed, which makes the deletions visible
        // without touching freed memory.
        QPointer<NTreeItem> top = item("a", "folder");
        QPointer<NTreeItem> middle = item("b", "folder");
        QPointer<NTreeItem> bottom = item("c", "file");
        middle->addItem(bottom);
        top->addItem(middle);
        model.addItem(top);

        // Takes the items out but leaves them alive and their own subtree whole, so the caller
        // owns them again and can add them back, as happens next.
        model.clear(false);
        QVERIFY(model.items().isEmpty());
        QVERIFY(top && middle && bottom);
        QCOMPARE(top->items().size(), 1);

        model.addItem(top);
        // Now the whole subtree goes, down to the grandchild.
        model.clear(true);
        QVERIFY(!top);
        QVERIFY(!middle);
        QVERIFY(!bottom);
    }

    void columnListsEndWithTheCheckBoxColumn()
    {
        NTreeModel model;
        model.addColumn("title", "Title", 2);
        model.addColumn("Name", "Patient", 0);
        QCOMPARE(model.columnIds(), QStringList({"title", "Name"}));
        QCOMPARE(model.columnFlags(), QList<int>({2, 0}));
        // Adds one last entry to the lists of ids, titles and flags, with empty texts and flag 0,
        // so the three lists stay equally long. The columns themselves remain two, so code that
        // counts them must allow for the extra one.
        model.setCheckable(true);
        QVERIFY(model.isCheckable());
        QCOMPARE(model.columnIds(), QStringList({"title", "Name", ""}));
        QCOMPARE(model.columnTitles(), QStringList({"Title", "Patient", ""}));
        QCOMPARE(model.columnFlags(), QList<int>({2, 0, 0}));
        QCOMPARE(model.columns().size(), 2);
    }

    void typeIconsAndActionsAreLookedUpExactly()
    {
        NTreeModel model;
        model.setTypeIcon("folder", ":/icons/folder.svg");
        // A second icon for a type replaces the first, whereas actions add up in the order they
        // are given.
        model.setTypeIcon("folder", ":/icons/home.svg");
        NTreeItemAction open("open", "Open", ":/icons/eye.svg");
        NTreeItemAction remove("delete", "Delete");
        // The model hands back the very pointers it was given. These actions live on the stack, so
        // it must not delete them.
        model.addTypeAction("folder", &open);
        model.addTypeAction("folder", &remove);
        QCOMPARE(model.typeIcon("folder"), QString(":/icons/home.svg"));
        // Types are matched with their case; an unknown one gives an empty text and an empty list.
        QCOMPARE(model.typeIcon("Folder"), QString());
        QCOMPARE(model.typeActions("folder"), QList<NTreeItemAction*>({&open, &remove}));
        QVERIFY(model.typeActions("Folder").isEmpty());
        QCOMPARE(remove.tag, -1);
        QCOMPARE(NTreeItemAction().tag, -1);
    }

    void missingValuesAreEmptyTexts()
    {
        NTreeItem node("a", "file");
        node.setValue("title", "A");
        node.setValue("count", 3);
        // A missing value comes back as a valid variant holding an empty text, so callers need no
        // check for validity before showing it.
        const QVariant missing = node.value("Name");
        QVERIFY(missing.isValid());
        QCOMPARE(missing.toString(), QString());
        // Texts follow the order of the names asked for, and the number 3 becomes "3"; values()
        // keeps the number as it is.
        QCOMPARE(node.valueTexts({"Name", "title", "count"}), QStringList({"", "A", "3"}));
        QCOMPARE(node.values({"count"}), QList<QVariant>({3}));
        node.addAction("open", "Open", ":/icons/eye.svg", -1);
        QCOMPARE(node.actions().size(), 1);
        QCOMPARE(node.actions().first()->id, QString("open"));
    }

    void sortGroupsByTypeThenOrdersByText()
    {
        NTreeModel model;
        NTreeItem* root = item("root", "root-folder", "Root");
        root->addItem(item("/b", "file", "b"));
        root->addItem(item("/A", "file", "A"));
        root->addItem(item("/c", "folder", "c"));
        model.addItem(root);
        // A null start covers the whole model, and the empty list leaves the order of types to the
        // items. "file" is met before "folder" here, so the files come first.
        model.sortItems(nullptr, "title", {});
        // Types in order of first appearance; "A" before "b" by code unit.
        QCOMPARE(childIds(root), QStringList({"/A", "/b", "/c"}));

        // A given order comes first; unknown names match nothing.
        model.sortItems(nullptr, "title", {"root", "folder"});
        QCOMPARE(childIds(root), QStringList({"/c", "/A", "/b"}));
        model.clear(true);
    }

    void sortKeepsEqualKeysAndSortsDeeper()
    {
        NTreeModel model;
        NTreeItem* root = item("root", "root-folder");
        NTreeItem* folder = item("/f", "folder", "f");
        folder->addItem(item("/f/z", "file", "z"));
        folder->addItem(item("/f/y", "file", "y"));
        root->addItem(item("/twin2", "file", "same"));
        root->addItem(folder);
        root->addItem(item("/twin1", "file", "same"));
        // No value sorts as the empty text, an invalid one as the id.
        root->addItem(item("/none", "file"));
        NTreeItem* invalid = item("/0-invalid", "file");
        // Stores a title that exists but is invalid, which is not the same as having none.
        invalid->setValue("title", QVariant());
        root->addItem(invalid);
        model.addItem(root);
        model.sortItems(root, "title", {"folder"});
        // After the folder the files are ordered by their keys: "" for the one without a title,
        // then "/0-invalid", then "same" twice. The twins keep the order in which they were added,
        // so the sort has to be stable.
        QCOMPARE(childIds(root),
                 QStringList({"/f", "/none", "/0-invalid", "/twin2", "/twin1"}));
        // The sort also reaches the children of children, which were added as z, y.
        QCOMPARE(childIds(folder), QStringList({"/f/y", "/f/z"}));
        model.clear(true);
    }

    void collectTypesInPreOrder()
    {
        NTreeModel model;
        NTreeItem* root = item("r", "root-folder");
        NTreeItem* folder = item("f", "folder");
        NTreeItem* file = item("x", "file");
        file->addItem(item("s", "Segment"));
        folder->addItem(file);
        root->addItem(folder);
        root->addItem(item("y", "file"));
        model.addItem(root);
        // Entries already in the list are kept, and new types are added behind them.
        QStringList types{"earlier"};
        model.collectTypes(types);
        // A type is added when first met on the way down: "file" comes from x, and the later y
        // adds nothing.
        QCOMPARE(types, QStringList({"earlier", "root-folder", "folder", "file", "Segment"}));
        QStringList fromFile;
        // The start item's own type is included, and its siblings are left out.
        model.collectTypes(fromFile, file);
        QCOMPARE(fromFile, QStringList({"file", "Segment"}));
        model.clear(true);
    }

    void describesItselfAsJsonAndText()
    {
        NTreeModel model;
        // An empty model gives an empty object, without an empty "items" list.
        QCOMPARE(model.toJson(), QJsonObject());
        NTreeItem* folder = item("/data/f", "folder");
        NTreeItem* file = item("/data/f/x.edf", "file", "x");
        file->setValue("type", "overridden");
        folder->addItem(file);
        model.addItem(folder);

        const QJsonObject json = model.toJson();
        const QJsonObject folderJson = json.value("items").toArray().at(0).toObject();
        QCOMPARE(folderJson.value("id").toString(), QString("/data/f"));
        QCOMPARE(folderJson.value("type").toString(), QString("folder"));
        const QJsonObject fileJson = folderJson.value("items").toArray().at(0).toObject();
        // QJsonObject returns its keys sorted. There is no "items" key, as an item without
        // children leaves it out.
        QCOMPARE(fileJson.keys(), QStringList({"id", "title", "type"}));
        QCOMPARE(fileJson.value("title").toString(), QString("x"));
        // A column named like a fixed key replaces it.
        QCOMPARE(fileJson.value("type").toString(), QString("overridden"));
        QCOMPARE(QJsonDocument::fromJson(model.toJsonString().toUtf8()).object(), json);

        // The text starts with a heading, indents by two blanks per level, separates lines with
        // CRLF and has no line end after the last one.
        QCOMPARE(model.toText(0), QString("Collection\r\n  - [folder] /data/f\r\n"
                                          "    - [file] /data/f/x.edf"));
        // The short text shows the item's real type, not the value stored under the name "type",
        // which appears in the JSON above.
        QCOMPARE(file->toString(), QString("[file] /data/f/x.edf"));
        model.clear(true);
    }
};

TARVEX_TEST_MAIN(TestTreeModel)
#include "tst_treemodel.moc"
