/*
 * Tests CLeftView, a checkable tree with a fixed "Ravelin" root above a database node whose
 * Tables, Views and Indices categories hold the schema objects of a MakeModel model. The cases
 * check how Fill builds and counts the tree, and how a checkbox click spreads down to descendants
 * and up to ancestors as tri-state. They also check how mouse hits on the box, the icon and the
 * label differ, the order of CheckedNames, repair marking, and text search over visible items.
 * Most cases call ClickCheckBox directly instead of sending mouse events, so the rules run without
 * a shown window.
 */
#include "ui/cleftview.h"

#include <QSignalSpy>
#include <QtTest>

#include "uitestmodel.h"

using ravelin::ui::CLeftView;
using namespace ravelin::ui::testing;

namespace {

// First item whose text matches exactly, searched through the whole tree in tree order, or
// nullptr.
QTreeWidgetItem* Item(CLeftView& tree, const QString& text)
{
    const QList<QTreeWidgetItem*> found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// C, P and U stand for checked, partly checked and unchecked.
char StateLetter(Qt::CheckState state)
{
    return state == Qt::Checked ? 'C' : state == Qt::PartiallyChecked ? 'P' : 'U';
}

// "name=C name=P ..." for the names asked.
QString States(CLeftView& tree, const QStringList& names)
{
    QStringList parts;
    for (const QString& name : names) {
        QTreeWidgetItem* item = Item(tree, name);
        // '?' marks a name missing from the tree, so a wrong tree shows up in the compared string.
        parts << name + QLatin1Char('=') + (item ? QChar::fromLatin1(StateLetter(item->checkState(0))) : QChar('?'));
    }
    return parts.join(QLatin1Char(' '));
}

// The view and index counts that Fill adds to are discarded here.
void FillTree(CLeftView& tree, const ravelin::catalogue::SchemaModel& model)
{
    std::uint16_t views = 0;
    std::uint16_t indices = 0;
    tree.Fill(QStringLiteral("damaged.gdb"), model, views, indices);
}

}  // namespace

class CLeftViewTest : public QObject {
    Q_OBJECT
private slots:
    void InitialStateIsTheCheckedRootAlone()
    {
        CLeftView tree;
        QCOMPARE(tree.topLevelItemCount(), 1);
        QCOMPARE(tree.Root()->text(0), QStringLiteral("Ravelin"));
        // The root exists and is checked before anything is filled.
        QCOMPARE(tree.Root()->checkState(0), Qt::Checked);
        QCOMPARE(tree.Root()->childCount(), 0);
    }

    void FillBuildsTheLayoutAndCountsViewsAndIndices()
    {
        CLeftView tree;
        // Unchecked first, to show that Fill checks the root again.
        tree.Root()->setCheckState(0, Qt::Unchecked);
        std::uint16_t views = 5;
        std::uint16_t indices = 1;
        // Fill adds to the counts passed in: 5 becomes 6 and 1 becomes 3, so the model has one
        // view and two indices.
        tree.Fill(QStringLiteral("damaged.gdb"), MakeModel(), views, indices);
        QCOMPARE(views, std::uint16_t{6});
        QCOMPARE(indices, std::uint16_t{3});
        QTreeWidgetItem* database = tree.DatabaseNode();
        QVERIFY(database);
        QCOMPARE(database->text(0), QStringLiteral("damaged.gdb"));
        QCOMPARE(database->childCount(), 3);
        QCOMPARE(database->child(0)->text(0), QStringLiteral("Tables"));
        QCOMPARE(database->child(1)->text(0), QStringLiteral("Views"));
        QCOMPARE(database->child(2)->text(0), QStringLiteral("Indices"));
        QCOMPARE(database->child(0)->child(2)->text(0), QStringLiteral("ORDER_LINES"));
        QCOMPARE(database->child(2)->child(1)->text(0), QStringLiteral("IDX_ORDERS_DATE"));
        // Everything checked and expanded, the root checked again.
        QCOMPARE(tree.Root()->checkState(0), Qt::Checked);
        // An empty string is contained in every text, so this visits every item.
        for (QTreeWidgetItem* item : tree.findItems(QString(), Qt::MatchContains | Qt::MatchRecursive)) {
            QCOMPARE(item->checkState(0), Qt::Checked);
            if (item->childCount())
                QVERIFY2(item->isExpanded(), qPrintable(item->text(0)));
        }
        // Clearing leaves the root alone at the top.
        tree.ClearUnderRoot();
        QCOMPARE(tree.topLevelItemCount(), 1);
        QCOMPARE(tree.Root()->childCount(), 0);
    }

    void CheckBoxRules_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("expected");
        // Each row clicks the named boxes in order and expects the listed states; the names to
        // compare are read from the expected string itself.
        QTest::newRow("unchecking the only checked table unchecks Tables, parents partly")
            << QStringList{"CUSTOMERS", "ORDERS", "ORDER_LINES"}
            << "Ravelin=P damaged.gdb=P Tables=U CUSTOMERS=U ORDERS=U ORDER_LINES=U Views=C";
        QTest::newRow("one table unchecked leaves the ancestors partly checked")
            << QStringList{"ORDERS"} << "Ravelin=P damaged.gdb=P Tables=P CUSTOMERS=C ORDERS=U ORDER_LINES=C Views=C";
        // A partly checked box becomes unchecked on a click, not checked, and its objects follow.
        QTest::newRow("clicking a partly checked category unchecks it and its objects")
            << QStringList{"ORDERS", "Tables"}
            << "Ravelin=P damaged.gdb=P Tables=U CUSTOMERS=U ORDERS=U ORDER_LINES=U Views=C";
        QTest::newRow("checking the last unchecked sibling checks every ancestor")
            << QStringList{"ORDERS", "ORDERS"}
            << "Ravelin=C damaged.gdb=C Tables=C CUSTOMERS=C ORDERS=C ORDER_LINES=C Views=C";
        QTest::newRow("the database node passes its state to every descendant")
            << QStringList{"damaged.gdb"}
            << "Ravelin=U damaged.gdb=U Tables=U CUSTOMERS=U ORDERS=U ORDER_LINES=U Views=U";
        QTest::newRow("checking an unchecked category checks its objects and the parents")
            << QStringList{"damaged.gdb", "Tables"}
            << "Ravelin=P damaged.gdb=P Tables=C CUSTOMERS=C ORDERS=C ORDER_LINES=C Views=U";
        // Ravelin is partly checked after the two unchecks, so the first click on it unchecks
        // everything and the second checks it all.
        QTest::newRow("the root checks the whole tree again")
            << QStringList{"ORDERS", "Views", "Ravelin", "Ravelin"}
            << "Ravelin=C damaged.gdb=C Tables=C CUSTOMERS=C ORDERS=C ORDER_LINES=C Views=C";
    }

    void CheckBoxRules()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, expected);
        CLeftView tree;
        FillTree(tree, MakeModel());
        for (const QString& name : clicks)
            tree.ClickCheckBox(Item(tree, name));
        QStringList names;
        // Keeps the part before '=' of each expected entry.
        for (const QString& part : expected.split(QLatin1Char(' ')))
            names << part.section(QLatin1Char('='), 0, 0);
        QCOMPARE(States(tree, names), expected);
    }

    void MouseHitsCheckBoxLabelOrNeither()
    {
        CLeftView tree;
        tree.resize(300, 400);
        FillTree(tree, MakeModel());
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QSignalSpy names(&tree, &CLeftView::NameClicked);
        QTreeWidgetItem* orders = Item(tree, QStringLiteral("ORDERS"));

        // A click inside the box toggles the check without emitting NameClicked.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CheckBoxRect(orders).center());
        QCOMPARE(orders->checkState(0), Qt::Unchecked);
        QCOMPARE(Item(tree, QStringLiteral("Tables"))->checkState(0), Qt::PartiallyChecked);
        QCOMPARE(names.count(), 0);

        // A click on the label emits NameClicked with the item and leaves the check alone.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.LabelRect(orders).center());
        QCOMPARE(names.count(), 1);
        QCOMPARE(names.first().first().value<QTreeWidgetItem*>(), orders);
        QCOMPARE(orders->checkState(0), Qt::Unchecked);

        // The image between box and text: ordinary behaviour, no toggle, no name click.
        const QRect box = tree.CheckBoxRect(orders);
        const QRect label = tree.LabelRect(orders);
        // More than 4 pixels separate box and label, leaving room for a click on the icon between
        // them.
        QVERIFY(label.left() - box.right() > 4);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint((box.right() + label.left()) / 2, box.center().y()));
        QCOMPARE(names.count(), 1);
        QCOMPARE(orders->checkState(0), Qt::Unchecked);
    }

    void CheckedNamesFollowTreeOrder()
    {
        CLeftView tree;
        FillTree(tree, MakeModel());
        tree.ClickCheckBox(Item(tree, QStringLiteral("ORDERS")));
        tree.ClickCheckBox(Item(tree, QStringLiteral("PK_CUSTOMERS")));
        std::vector<std::string> names;
        // Names come in tree order across the categories, with the unchecked ORDERS and
        // PK_CUSTOMERS left out.
        QVERIFY(tree.CheckedNames(names));
        QCOMPARE(names, (std::vector<std::string>{"CUSTOMERS", "ORDER_LINES", "BIG_ORDERS", "IDX_ORDERS_DATE"}));

        // All tables unchecked but Views checked: the table selection is missing.
        tree.ClickCheckBox(Item(tree, QStringLiteral("Tables")));
        QCOMPARE(Item(tree, QStringLiteral("Tables"))->checkState(0), Qt::Unchecked);
        QCOMPARE(Item(tree, QStringLiteral("Views"))->checkState(0), Qt::Checked);
        // Returns false and leaves the list empty when every table is unchecked while another
        // category is still checked.
        QVERIFY(!tree.CheckedNames(names));
        QVERIFY(names.empty());
    }

    void MarkRepairedMarksOnlyTheFirstCheckedExactMatch()
    {
        using Mark = CLeftView::RepairMark;
        CLeftView tree;
        ravelin::catalogue::SchemaModel model = MakeModel();
        // A view with a table's name: the first checked occurrence is marked.
        model.views.front().name = "ORDERS";
        FillTree(tree, model);
        const QList<QTreeWidgetItem*> both =
            tree.findItems(QStringLiteral("ORDERS"), Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(both.size(), 2);
        const QIcon tableIcon = both[0]->icon(0);

        QVERIFY(!tree.MarkOneRepaired(QStringLiteral("orders")));  // letter case counts
        // Each call marks the first checked exact match not yet marked: the table now, and the
        // view on the second call.
        QVERIFY(tree.MarkOneRepaired(QStringLiteral("ORDERS")));
        QCOMPARE(CLeftView::MarkOf(both[0]), Mark::Copied);
        QCOMPARE(CLeftView::MarkOf(both[1]), Mark::None);
        // The checks stay as the user left them.
        QCOMPARE(both[0]->checkState(0), Qt::Checked);
        QCOMPARE(Item(tree, QStringLiteral("Tables"))->checkState(0), Qt::Checked);
        QVERIFY(tree.MarkOneRepaired(QStringLiteral("ORDERS")));
        QCOMPARE(CLeftView::MarkOf(both[1]), Mark::Copied);

        // Objects under an unchecked category are passed over.
        tree.ClickCheckBox(Item(tree, QStringLiteral("Indices")));
        // Checks the item directly rather than through ClickCheckBox; it is still not marked.
        Item(tree, QStringLiteral("PK_CUSTOMERS"))->setCheckState(0, Qt::Checked);
        QVERIFY(!tree.MarkOneRepaired(QStringLiteral("PK_CUSTOMERS")));

        // Cleared, each object shows its own picture again.
        tree.ClearRepairMarks();
        QCOMPARE(CLeftView::MarkOf(both[0]), Mark::None);
        // The icon counts as restored if it is the same icon or renders the same 16-pixel image.
        QCOMPARE(both[0]->icon(0).cacheKey() == tableIcon.cacheKey() ||
                     both[0]->icon(0).pixmap(16).toImage() == tableIcon.pixmap(16).toImage(),
                 true);
        // Clearing also removes the mark's tool tip.
        QVERIFY(both[0]->toolTip(0).isEmpty());
    }

    void FindVisible_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<QString>("selected");  // empty: search from the root
        QTest::addColumn<QString>("collapsed");
        QTest::addColumn<QString>("expected");  // empty: not found
        QTest::newRow("lower-case text finds upper-case name") << "orders" << false << "" << "" << "ORDERS";
        QTest::newRow("match case passes over other letter case") << "orders" << true << "" << "" << "";
        QTest::newRow("match case exact") << "LINES" << true << "" << "" << "ORDER_LINES";
        // "ABC" with match case passes over abcABC, because its first case-blind occurrence, at
        // position 0, is in lower case and only that occurrence is compared; ABCabc matches at 0.
        QTest::newRow("only the first occurrence is compared") << "ABC" << true << "" << "" << "ABCabc";
        QTest::newRow("first occurrence exact") << "abc" << true << "" << "" << "abcABC";
        // Children of a collapsed node are not visible, so they are not searched.
        QTest::newRow("collapsed category is not searched") << "BIG" << false << "" << "Views" << "";
        // With a selection, the search starts after it and goes on into later categories.
        QTest::newRow("find next starts after the selection") << "order" << false << "ORDERS" << "" << "ORDER_LINES";
        QTest::newRow("find next reaches later categories") << "order" << false << "ORDER_LINES" << "" << "BIG_ORDERS";
        QTest::newRow("the root is searched too") << "rav" << false << "" << "" << "Ravelin";
    }

    void FindVisible()
    {
        QFETCH(QString, text);
        QFETCH(bool, matchCase);
        QFETCH(QString, selected);
        QFETCH(QString, collapsed);
        QFETCH(QString, expected);
        CLeftView tree;
        ravelin::catalogue::SchemaModel model = MakeModel();
        // The same letters twice: first in one letter case, then in the other.
        model.tables.push_back(MakeTable("abcABC", {"A"}));
        model.tables.push_back(MakeTable("ABCabc", {"A"}));
        FillTree(tree, model);
        if (!collapsed.isEmpty())
            Item(tree, collapsed)->setExpanded(false);
        if (!selected.isEmpty())
            tree.setCurrentItem(Item(tree, selected));
        // The third argument asks for the search to start after the current item.
        QTreeWidgetItem* found = tree.FindVisible(text, matchCase, !selected.isEmpty());
        QCOMPARE(found ? found->text(0) : QString(), expected);
    }
};

QTEST_MAIN(CLeftViewTest)
#include "cleftview_test.moc"
