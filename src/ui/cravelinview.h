#pragma once

// The right-hand view: with nothing selected a background picture; for a
// selected table the tabs "Table Data", "Properties" and "Keys and
// Constraints" (record grid with the paging buttons, property list, key
// list); for a view or an index the single tab "Properties". The tabs and
// lists are built when the user selects an object and filled by the main
// frame's message handlers while the preview job runs.

#include <QLabel>
#include <QWidget>

#include "ui/uitext.h"

class QPushButton;
class QTabBar;
class QTableWidget;

namespace ravelin::ui {

class CRavelinView final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Table, View, Index };

    explicit CRavelinView(QWidget* parent = nullptr);

    // Builds the tabs and lists for an object of this kind.
    void Build(Kind kind);
    // Destroys tabs and lists and shows the background picture.
    void ResetToBackground();
    // Shows the list that belongs to the tab (0 Table Data, 1 Properties,
    // 2 Keys and Constraints).
    void TabSelected(int index);

    // Tabs and lists exist.
    bool Filled() const { return tabs != nullptr; }

    // The text under the background picture: a welcome until a database is
    // loaded, then what to do with the loaded one.
    void SetBackgroundHint(const QString& hint);
    const QString& BackgroundHint() const { return backgroundHint; }

    QTabBar* Tabs() const { return tabs; }
    QTableWidget* Grid() const { return grid; }
    QTableWidget* Properties() const { return properties; }
    QTableWidget* Keys() const { return keys; }
    QPushButton* NextButton() const { return nextButton; }
    // "Records 101 - 200 of 945" between the paging buttons.
    QLabel* RecordsLabel() const { return recordsLabel; }
    // Sizes each grid column to its header and the cells shown, within a
    // share of the view's width; the user can still drag every column.
    void FitGridColumns();
    QPushButton* PreviousButton() const { return previousButton; }

    // The paging buttons are shown exactly while a record grid exists and
    // its tab is the current one; hiding them lasts until the next update.
    void HidePagingButtons();
    void UpdatePagingButtons();

    // The list's width inside its frame.
    static int ClientWidth(const QTableWidget* list);

    // The role of a grid cell that shows a blob: its id, the relation id in
    // the high 32 bits and the record number in the low ones.
    static constexpr int kBlobIdRole = Qt::UserRole + 11;

signals:
    void NextClicked();
    void PreviousClicked();
    // A grid cell was double-clicked or Enter pressed on it.
    void CellActivated(int row, int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTableWidget* MakeList(const QStringList& headers);
    void Layout();

    QTabBar* tabs = nullptr;
    QTableWidget* grid = nullptr;
    QTableWidget* properties = nullptr;
    QTableWidget* keys = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* previousButton = nullptr;
    int selectedTab = 0;
    QLabel* recordsLabel = nullptr;
    QString backgroundHint = QString::fromLatin1(text::kWelcomeHint);
};

}  // namespace ravelin::ui
