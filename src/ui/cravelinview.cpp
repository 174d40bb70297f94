/*
 * Lays out the right-hand view and paints its background picture while no tab bar exists. Build
 * creates the tab bar, property list and key list only when they are missing, and a new record
 * grid for each table. It then places everything through Layout and sizes the list columns from
 * their placed width. TabSelected and UpdatePagingButtons keep the visible list and the paging row
 * in step with selectedTab. ResetToBackground deletes the widgets and nulls their pointers, so
 * Filled turns false and paintEvent draws the picture again.
 */
#include "ui/cravelinview.h"

#include <algorithm>

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>

#include "ui/uitext.h"

namespace ravelin::ui {

namespace {
// Height of the bottom paging row; Layout takes it off the grid's bottom so the buttons never
// cover rows.
constexpr int kButtonHeight = 30;
// The records label is at most this wide and never wider than a third of the view.
constexpr int kRecordsLabelWidth = 260;
// Grid columns: no narrower than this, and room beside the text.
constexpr int kNarrowestColumn = 40;
// Added to each measured text width in FitGridColumns: a header 50 pixels wide gives a 66-pixel
// column.
constexpr int kCellPadding = 16;
}

// The paging buttons and the records label live as long as the view and start hidden; the tabs and
// lists wait for Build. Clicks only re-emit NextClicked and PreviousClicked, and the view does no
// paging itself.
CRavelinView::CRavelinView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CRavelinView"));
    setMinimumSize(100, 100);
    previousButton = new QPushButton(QString::fromLatin1(text::kPreviousRecords), this);
    nextButton = new QPushButton(QString::fromLatin1(text::kNextRecords), this);
    recordsLabel = new QLabel(this);
    recordsLabel->setObjectName(QStringLiteral("recordsLabel"));
    recordsLabel->setAlignment(Qt::AlignCenter);
    previousButton->setObjectName(QStringLiteral("previousRecords"));
    nextButton->setObjectName(QStringLiteral("nextRecords"));
    previousButton->hide();
    nextButton->hide();
    connect(nextButton, &QPushButton::clicked, this, &CRavelinView::NextClicked);
    connect(previousButton, &QPushButton::clicked, this, &CRavelinView::PreviousClicked);
}

// Read-only lists that select whole rows, one at a time, with no row header; a row is the font
// height plus 6 pixels tall. A minimum section size of 1 keeps the narrow widths Build computes
// from being raised to the style's default.
QTableWidget* CRavelinView::MakeList(const QStringList& headers)
{
    auto* list = new QTableWidget(this);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + 6);
    list->horizontalHeader()->setMinimumSectionSize(1);
    list->horizontalHeader()->setStretchLastSection(false);
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list->horizontalHeader()->setHighlightSections(false);
    list->setColumnCount(static_cast<int>(headers.size()));
    list->setHorizontalHeaderLabels(headers);
    return list;
}

// A null list measures 0, so callers may ask before a list exists.
int CRavelinView::ClientWidth(const QTableWidget* list)
{
    return list ? list->contentsRect().width() : 0;
}

void CRavelinView::Build(Kind kind)
{
    if (!tabs) {
        tabs = new QTabBar(this);
        tabs->setObjectName(QStringLiteral("CMyTab"));
        tabs->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 120px; }"));
        tabs->setExpanding(false);
        tabs->setDrawBase(true);
        if (kind == Kind::Table) {
            tabs->addTab(QStringLiteral("Table Data"));
            tabs->addTab(QStringLiteral("Properties"));
            tabs->addTab(QStringLiteral("Keys and Constraints"));
        } else {
            tabs->addTab(QStringLiteral("Properties"));
        }
        // With no grid, any index the bar reports becomes 1, so a one-tab bar's tab at index 0
        // still shows the property list.
        connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
            // A view or an index has the Properties tab alone.
            TabSelected(grid ? index : 1);
        });
        tabs->show();
    }
    // Set before UpdatePagingButtons so the paging row appears only for a table, whose first tab
    // is Table Data.
    selectedTab = kind == Kind::Table ? 0 : 1;
    // The property and key lists are made once and stay until ResetToBackground; only a table also
    // gets a key list.
    if (!properties) {
        switch (kind) {
        case Kind::Table:
            properties = MakeList({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Character Set"),
                                   QStringLiteral("Default Value"), QStringLiteral("Allow Nulls")});
            break;
        case Kind::View:
            properties = MakeList({QStringLiteral("View Column Name"), QStringLiteral("Relation Table"),
                                   QStringLiteral("Select Statement"), QStringLiteral("Datatype")});
            break;
        case Kind::Index:
            properties = MakeList({QStringLiteral("Column Name"), QStringLiteral("Relation Table"),
                                   QStringLiteral("Foreign Key"), QStringLiteral("Unique")});
            break;
        }
        properties->setObjectName(QStringLiteral("properties"));
        if (kind == Kind::Table) {
            keys = MakeList(
                {QStringLiteral("Column Name"), QStringLiteral("Key(s)"), QStringLiteral("Constraint(s)")});
            keys->setObjectName(QStringLiteral("keys"));
        }
    }
    // A table opens on its grid, so the other lists are hidden to match selectedTab 0.
    if (kind == Kind::Table) {
        grid = MakeList({});
        grid->setObjectName(QStringLiteral("grid"));
        connect(grid, &QTableWidget::itemActivated, this,
                [this](QTableWidgetItem* item) { emit CellActivated(item->row(), item->column()); });
        grid->show();
        properties->hide();
        if (keys)
            keys->hide();
    } else {
        properties->show();
    }
    Layout();
    // Column widths follow the lists' width once placed.
    const int width = ClientWidth(properties);
    for (int c = 0; c < properties->columnCount(); ++c)
        properties->setColumnWidth(c, (width + 5) / 5 - 22);
    if (keys) {
        for (int c = 0; c < keys->columnCount(); ++c)
            keys->setColumnWidth(c, (ClientWidth(keys) + 5) / 5);
    }
    UpdatePagingButtons();
    update();
}

// After the pointers are nulled, Filled yields false, paintEvent draws the background, and
// UpdatePagingButtons hides the paging row and clears the records label.
void CRavelinView::ResetToBackground()
{
    delete grid;
    delete properties;
    delete keys;
    delete tabs;
    grid = nullptr;
    properties = nullptr;
    keys = nullptr;
    tabs = nullptr;
    selectedTab = 0;
    UpdatePagingButtons();
    update();
}

// At most one list is visible: 0 shows the grid, 1 the properties and 2 the keys; lists that do
// not exist are skipped.
void CRavelinView::TabSelected(int index)
{
    selectedTab = index;
    if (grid)
        grid->setVisible(index == 0);
    if (properties)
        properties->setVisible(index == 1);
    if (keys)
        keys->setVisible(index == 2);
    Layout();
    UpdatePagingButtons();
}

// selectedTab stays as it is, so the next UpdatePagingButtons shows the row again while a grid is
// on tab 0.
void CRavelinView::HidePagingButtons()
{
    nextButton->hide();
    previousButton->hide();
    recordsLabel->hide();
}

void CRavelinView::UpdatePagingButtons()
{
    const bool shown = grid != nullptr && selectedTab == 0;
    nextButton->setVisible(shown);
    previousButton->setVisible(shown);
    recordsLabel->setVisible(shown);
    // The label belongs to the grid: it goes with it, not with its tab.
    if (!grid)
        recordsLabel->clear();
    if (shown) {
        // Siblings created later stack above earlier ones, and the property and key lists fill the
        // whole area below the tabs, so the buttons are raised above them.
        nextButton->raise();
        previousButton->raise();
    }
}

// Example for a width of 900: the label is min(260, 300) = 260 wide and half is 320, so Previous
// covers 0-320, the label 320-580 and Next 580-900. An odd remainder goes to Next: at 601 the
// widths are 200, 200 and 201.
void CRavelinView::Layout()
{
    const QRect area = rect();
    if (tabs) {
        const int tabHeight = tabs->sizeHint().height();
        tabs->setGeometry(0, 0, area.width(), tabHeight);
        // Clamped at 0 when the view is shorter than the tab bar.
        const QRect below(0, tabHeight, area.width(), std::max(0, area.height() - tabHeight));
        if (properties)
            properties->setGeometry(below);
        if (keys)
            keys->setGeometry(below);
        if (grid)
            grid->setGeometry(below.adjusted(0, 0, 0, -kButtonHeight));
    }
    // The buttons share the bottom row with the records label between them.
    const int label = std::min(kRecordsLabelWidth, area.width() / 3);
    const int half = (area.width() - label) / 2;
    previousButton->setGeometry(0, area.height() - kButtonHeight, half, kButtonHeight);
    recordsLabel->setGeometry(half, area.height() - kButtonHeight, label, kButtonHeight);
    nextButton->setGeometry(half + label, area.height() - kButtonHeight, area.width() - half - label, kButtonHeight);
}

void CRavelinView::resizeEvent(QResizeEvent*)
{
    Layout();
}

// Draws only while no tab bar exists. It draws a vertical gradient, then the window icon at 96
// pixels if there is one, the title at 2.2 times the font size, and the hint word-wrapped below,
// moving y down after each part.
void CRavelinView::paintEvent(QPaintEvent*)
{
    if (tabs)
        return;
    // The background picture: the product's mark and a short hint.
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0xf7, 0xf9, 0xfc));
    gradient.setColorAt(1, QColor(0xe3, 0xea, 0xf3));
    painter.fillRect(rect(), gradient);
    const QIcon icon = QApplication::windowIcon();
    // Example: at a height of 400 the icon starts at 100, and the title at 212; a very short view
    // still starts 24 pixels down.
    int y = std::max(24, height() / 4);
    if (!icon.isNull()) {
        const int size = 96;
        painter.drawPixmap((width() - size) / 2, y, icon.pixmap(size, size));
        y += size + 16;
    }
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 2.2);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(0x2d, 0x3e, 0x55));
    painter.drawText(QRect(0, y, width(), QFontMetrics(title).height()), Qt::AlignHCenter,
                     QString::fromLatin1(text::kAppTitle));
    y += QFontMetrics(title).height() + 8;
    painter.setFont(font());
    painter.setPen(QColor(0x4a, 0x5a, 0x70));
    painter.drawText(QRect(16, y, width() - 32, height() - y), Qt::AlignHCenter | Qt::TextWordWrap, backgroundHint);
}

// Each column is as wide as its widest header or cell text plus padding, between 40 pixels and two
// fifths of the grid's width. With a client width of 1000 the cap is 400: a 30-pixel text gives 46
// and a 900-pixel text gives 400. An empty column gets 40. Interactive mode then lets the user
// drag the widths.
void CRavelinView::FitGridColumns()
{
    if (!grid || grid->columnCount() == 0)
        return;
    const int widest = std::max(kNarrowestColumn, ClientWidth(grid) * 2 / 5);
    const QFontMetrics cells = grid->fontMetrics();
    const QFontMetrics header = grid->horizontalHeader()->fontMetrics();
    for (int c = 0; c < grid->columnCount(); ++c) {
        int width = 0;
        if (const QTableWidgetItem* item = grid->horizontalHeaderItem(c))
            width = header.horizontalAdvance(item->text());
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (const QTableWidgetItem* item = grid->item(r, c))
                width = std::max(width, cells.horizontalAdvance(item->text()));
        }
        grid->setColumnWidth(c, std::clamp(width + kCellPadding, kNarrowestColumn, widest));
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

// The hint is painted only while no tabs exist, since paintEvent returns early otherwise.
void CRavelinView::SetBackgroundHint(const QString& hint)
{
    backgroundHint = hint;
    update();
}

}  // namespace ravelin::ui
