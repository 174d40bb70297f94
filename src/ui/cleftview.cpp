/*
 * Builds and drives the object tree: the constructor adds the root, and Fill appends a database
 * node with three category nodes and one node per object, all checked and expanded. Items are not
 * user-checkable, so mousePressEvent hit-tests the same check-indicator and label rectangles the
 * delegate paints, sending check-box hits to ClickCheckBox and label hits to NameClicked.
 * CheckedNames and the repair-mark methods walk only the two levels under DatabaseNode, the root's
 * first child. Each item keeps its Image in Qt::UserRole and its RepairMark in kRepairMarkRole, so
 * SetMark can put the object's own icon back.
 */
#include "ui/cleftview.h"

#include <QApplication>
#include <QColor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyledItemDelegate>

#include "catalogue/schemamodel.h"
#include "ui/cribbonbar.h"
#include "ui/uitext.h"

namespace ravelin::ui {

namespace {

// Gives the tree the delegate's own picture of an item, so the hit test
// uses exactly the rectangles that are painted.
class TreeDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    using QStyledItemDelegate::initStyleOption;
};

// The state after a node's children: all unchecked, all checked, or a mix.
Qt::CheckState StateFromChildren(const QTreeWidgetItem* item)
{
    // A PartiallyChecked child sets both flags, so the parent turns partial; for example children
    // Checked and Unchecked give PartiallyChecked, and an item with no children gives Unchecked.
    bool anyChecked = false;
    bool anyUnchecked = false;
    for (int i = 0; i < item->childCount(); ++i) {
        const Qt::CheckState state = item->child(i)->checkState(0);
        if (state != Qt::Checked)
            anyUnchecked = true;
        if (state != Qt::Unchecked)
            anyChecked = true;
    }
    if (!anyChecked)
        return Qt::Unchecked;
    return anyUnchecked ? Qt::PartiallyChecked : Qt::Checked;
}

// Recurses, so every level below item gets the state, not only direct children.
void SetDescendants(QTreeWidgetItem* item, Qt::CheckState state)
{
    for (int i = 0; i < item->childCount(); ++i) {
        item->child(i)->setCheckState(0, state);
        SetDescendants(item->child(i), state);
    }
}

}  // namespace

// QChar::toLower maps one unit to exactly one unit, so the result has the same length as text;
// FindVisible relies on this when it slices the original with mid.
QString LowerPerUnit(const QString& text)
{
    QString lower = text;
    for (QChar& unit : lower)
        unit = unit.toLower();
    return lower;
}

CLeftView::CLeftView(QWidget* parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("CLeftView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    setUniformRowHeights(true);
    // The delegate subclass makes initStyleOption public so ItemOption can ask it for the painted
    // layout.
    setItemDelegate(new TreeDelegate(this));
    setIconSize(QSize(16, 16));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The column sizes to its contents with no stretch, so long names give a horizontal scroll bar
    // and ContentWidth reports the real need.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);

    // The list order must match the Image enum, since AddNode and SetMark index it by that value;
    // the root falls back to the disk icon when the application has no window icon.
    images = {QApplication::windowIcon().isNull() ? ThemeIcon("drive-harddisk") : QApplication::windowIcon(),
              ThemeIcon("drive-harddisk"), ThemeIcon("x-office-spreadsheet"), ThemeIcon("text-x-preview"),
              ThemeIcon("view-sort-ascending")};

    // Initial state: the root alone, checked.
    QTreeWidgetItem* root = AddNode(nullptr, QString::fromLatin1(text::kAppTitle), kImageRoot);
    (void)root;
}

QTreeWidgetItem* CLeftView::AddNode(QTreeWidgetItem* parent, const QString& text, Image image)
{
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, images.value(image));
    // Not user-checkable: the view applies its own check rules on a click.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Setting a check state is what makes the delegate draw the indicator, even without the
    // user-checkable flag.
    item->setCheckState(0, Qt::Checked);
    // Kept so SetMark can restore this image after a mark is cleared.
    item->setData(0, Qt::UserRole, static_cast<int>(image));
    return item;
}

QTreeWidgetItem* CLeftView::DatabaseNode() const
{
    QTreeWidgetItem* root = Root();
    return root && root->childCount() ? root->child(0) : nullptr;
}

void CLeftView::ClearUnderRoot()
{
    QTreeWidgetItem* root = Root();
    if (!root)
        return;
    // takeChildren detaches the subtree and qDeleteAll frees it; the root keeps its own check
    // state.
    const QList<QTreeWidgetItem*> children = root->takeChildren();
    qDeleteAll(children);
}

void CLeftView::Fill(const QString& databaseName, const catalogue::SchemaModel& model, std::uint16_t& viewCount,
                     std::uint16_t& indexCount)
{
    QTreeWidgetItem* root = Root();
    if (!root)
        return;
    // An unchecked root is checked again; a partly checked root is left as it is.
    if (root->checkState(0) == Qt::Unchecked)
        root->setCheckState(0, Qt::Checked);
    // Appended after any existing children, so if a database node is already there DatabaseNode
    // still returns the earlier one.
    QTreeWidgetItem* database = AddNode(root, databaseName, kImageDatabase);
    QTreeWidgetItem* tables = AddNode(database, QString::fromLatin1(text::kTables), kImageTable);
    QTreeWidgetItem* views = AddNode(database, QString::fromLatin1(text::kViews), kImageView);
    QTreeWidgetItem* indices = AddNode(database, QString::fromLatin1(text::kIndices), kImageIndex);
    database->setExpanded(true);
    for (const catalogue::TableNode& table : model.tables)
        AddNode(tables, QString::fromStdString(table.name), kImageTable);
    for (const catalogue::ViewNode& view : model.views) {
        AddNode(views, QString::fromStdString(view.name), kImageView);
        // The counters are added to, not reset, and wrap modulo 65536 as uint16_t values.
        ++viewCount;
    }
    for (const catalogue::IndexNode& index : model.indices) {
        AddNode(indices, QString::fromStdString(index.name), kImageIndex);
        ++indexCount;
    }
    root->setExpanded(true);
    tables->setExpanded(true);
    views->setExpanded(true);
    indices->setExpanded(true);
}

void CLeftView::ClickCheckBox(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Checked and PartiallyChecked both become Unchecked; only Unchecked becomes Checked.
    const Qt::CheckState state = item->checkState(0) == Qt::Unchecked ? Qt::Checked : Qt::Unchecked;
    item->setCheckState(0, state);
    // The item's new state is set first so each ancestor, recomputed bottom-up, sees it;
    // descendants do not affect those results, so setting them afterwards is fine.
    for (QTreeWidgetItem* ancestor = item->parent(); ancestor; ancestor = ancestor->parent())
        ancestor->setCheckState(0, StateFromChildren(ancestor));
    SetDescendants(item, state);
}

bool CLeftView::CheckedNames(std::vector<std::string>& names) const
{
    names.clear();
    QTreeWidgetItem* database = DatabaseNode();
    // Without a database node there is nothing to copy, which counts as success with no names.
    if (!database)
        return true;
    // Collected locally so that names stays empty when Tables turns out unchecked.
    std::vector<std::string> collected;
    for (int c = 0; c < database->childCount(); ++c) {
        QTreeWidgetItem* category = database->child(c);
        // Partly checked categories count, but within them only fully checked objects are taken.
        if (category->checkState(0) != Qt::Unchecked) {
            for (int i = 0; i < category->childCount(); ++i) {
                if (category->child(i)->checkState(0) == Qt::Checked)
                    collected.push_back(category->child(i)->text(0).toStdString());
            }
        } else if (category->text(0).compare(QLatin1String(text::kTables), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    names = std::move(collected);
    return true;
}

bool CLeftView::MarkOneRepaired(const QString& name)
{
    QTreeWidgetItem* database = DatabaseNode();
    if (!database)
        return false;
    for (int c = 0; c < database->childCount(); ++c) {
        QTreeWidgetItem* category = database->child(c);
        if (category->checkState(0) == Qt::Unchecked)
            continue;
        for (int i = 0; i < category->childCount(); ++i) {
            QTreeWidgetItem* object = category->child(i);
            // Already marked objects are skipped, so repeated calls walk through duplicates: with
            // two checked tables named t, the first call marks the first, the second call the
            // second, and a third yields false.
            if (object->checkState(0) == Qt::Checked && object->text(0) == name && MarkOf(object) == RepairMark::None) {
                SetMark(object, RepairMark::Copied, QString::fromLatin1(text::kCopiedTip));
                return true;
            }
        }
    }
    return false;
}

void CLeftView::MarkObject(const QString& name, RepairMark mark, const QString& details)
{
    QTreeWidgetItem* database = DatabaseNode();
    if (!database)
        return;
    for (int c = 0; c < database->childCount(); ++c) {
        QTreeWidgetItem* category = database->child(c);
        // Check states are ignored here; every object with the exact name in any category is
        // marked.
        for (int i = 0; i < category->childCount(); ++i) {
            if (category->child(i)->text(0) == name)
                SetMark(category->child(i), mark, details);
        }
    }
}

void CLeftView::ClearRepairMarks()
{
    QTreeWidgetItem* database = DatabaseNode();
    if (!database)
        return;
    for (int c = 0; c < database->childCount(); ++c) {
        QTreeWidgetItem* category = database->child(c);
        for (int i = 0; i < category->childCount(); ++i)
            SetMark(category->child(i), RepairMark::None, QString());
    }
}

CLeftView::RepairMark CLeftView::MarkOf(const QTreeWidgetItem* item)
{
    // An item that never had a mark yields 0 from toInt, which is RepairMark::None.
    return static_cast<RepairMark>(item->data(0, kRepairMarkRole).toInt());
}

void CLeftView::SetMark(QTreeWidgetItem* item, RepairMark mark, const QString& details)
{
    item->setData(0, kRepairMarkRole, static_cast<int>(mark));
    item->setToolTip(0, details);
    switch (mark) {
    case RepairMark::None:
        // The object's own picture again.
        item->setIcon(0, images.value(item->data(0, Qt::UserRole).toInt()));
        item->setData(0, Qt::ForegroundRole, QVariant());
        break;
    case RepairMark::Copied:
        item->setIcon(0, style()->standardIcon(QStyle::SP_DialogApplyButton));
        item->setForeground(0, QColor(0x1e, 0x7b, 0x34));
        break;
    case RepairMark::Partial:
        item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
        item->setForeground(0, QColor(0xa8, 0x5c, 0x00));
        break;
    case RepairMark::Failed:
        item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxCritical));
        item->setForeground(0, QColor(0xb0, 0x1c, 0x1c));
        break;
    }
}

QTreeWidgetItem* CLeftView::FindVisible(const QString& text, bool matchCase, bool fromSelected) const
{
    QTreeWidgetItem* item = Root();
    // With a selection the search starts just below it, so repeating it moves on; with none it
    // starts at the root.
    if (fromSelected) {
        const QList<QTreeWidgetItem*> selected = selectedItems();
        if (!selected.isEmpty())
            item = itemBelow(selected.first());
    }
    const QString lowerText = LowerPerUnit(text);
    // itemBelow visits only expanded, visible items, so children of collapsed nodes are never
    // matched.
    for (; item; item = itemBelow(item)) {
        const QString shown = item->text(0);
        // Because the lowered text has the original's length, at is also a valid position in
        // shown.
        const qsizetype at = LowerPerUnit(shown).indexOf(lowerText);
        if (at < 0)
            continue;
        // With Match Case only the first occurrence is compared.
        if (!matchCase || shown.mid(at, text.size()) == text)
            return item;
    }
    return nullptr;
}

QStyleOptionViewItem CLeftView::ItemOption(QTreeWidgetItem* item) const
{
    QStyleOptionViewItem option;
    // View defaults first, then the item's rectangle, then the delegate fills text, icon and check
    // state for this index, giving the same layout as painting.
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item, 0);
    option.rect = visualRect(index);
    static_cast<TreeDelegate*>(itemDelegate())->initStyleOption(&option, index);
    return option;
}

QRect CLeftView::CheckBoxRect(QTreeWidgetItem* item) const
{
    const QStyleOptionViewItem option = ItemOption(item);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

QRect CLeftView::LabelRect(QTreeWidgetItem* item) const
{
    const QStyleOptionViewItem option = ItemOption(item);
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // Only the text itself (with the style's margin), not the rest of the row.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // Example: a text rectangle 200 wide, a label advance of 40 and a margin of 3 give a width of
    // min(200, 46), so clicks on empty row space are not label clicks.
    text.setWidth(std::min(text.width(), option.fontMetrics.horizontalAdvance(option.text) + 2 * margin));
    return text;
}

void CLeftView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Clicks on empty space find no item and go to the base class.
        QTreeWidgetItem* item = itemAt(event->position().toPoint());
        if (item) {
            const QPoint at = event->position().toPoint();
            // The check box is tested before the label; returning without the base call leaves the
            // selection unchanged.
            if (CheckBoxRect(item).contains(at)) {
                ClickCheckBox(item);
                event->accept();
                return;
            }
            if (LabelRect(item).contains(at)) {
                event->accept();
                // Accepted before emitting; the base class does not run, so a label click does not
                // change the selection.
                emit NameClicked(item);
                return;
            }
        }
    }
    // Every other click, including right clicks and branch arrows, keeps the tree's ordinary
    // behaviour.
    QTreeWidget::mousePressEvent(event);
}

}  // namespace ravelin::ui
