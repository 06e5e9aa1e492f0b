#pragma once
// The report-view list of the dialogs. Like the other controls (ui/controls.h) it only reports what
// happened through its signals; the owning ui::Dialog turns them into message-map events.
#include <QTreeWidget>
#include <vector>

namespace ui {

// A report-view list whose rows stay ordered by the text of column 0, compared as plain text
// (QString::compare, so "100" sits between "10" and "11"). Several rows can be selected.
//
// Mouse notifications: `nmClick` when a left click is released (on a row or on the empty part,
// which clears the selection first); for a double-click `nmClick` for the first click and
// `nmDblClk` on the second press. The right button gives `nmRClick` / `nmRDblClk` the same way,
// and a right press on a row selects it first. The keyboard gives the same on the focused row:
// Space selects it alone and gives `nmClick`, as a click on it does; Delete does the same and then
// gives `nmDblClk`, as a double-click on it does.
//
// A hidden column (width 0) holds texts for the program only: the view, and through it assistive
// technology, knows only the shown columns. Column numbers of this class's functions count every
// column, hidden or not.
class ListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;
    // Width 0 hides the column. Returns the column's index.
    int InsertColumn(int col, const QString& heading, int widthPx);
    // The columns, hidden ones included, with their headings and widths (0 for a hidden one).
    int ColumnCount() const { return static_cast<int>(m_columns.size()); }
    QString ColumnHeading(int col) const;
    int ColumnWidth(int col) const;
    // Inserts at the sorted position (after rows with an equal text); returns the row index.
    int InsertItem(const QString& col0);
    // Setting column 0 moves the row to its sorted position.
    void SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    int GetItemCount() const { return topLevelItemCount() + static_cast<int>(m_pending.size()); }
    void DeleteAllItems();
    // Lowest selected row index, -1 when none is selected.
    int GetFirstSelectedItem() const;
    // Adds the row to the selection and makes it the focused row.
    void SetItemSelectedFocused(int row);
    void EnsureVisible(int row);
    // Off: the rows are not repainted until it is turned on again; on: one repaint of the rows.
    // While it is off, the rows added to an empty list are held back and handed to the view when
    // it is turned on.
    void SetRedraw(bool redraw);
    void SetFullRowSelect(bool on);
    bool IsFullRowSelect() const { return m_fullRowSelect; }
    bool IsItemSelected(int row) const;

signals:
    void nmClick();
    void nmDblClk();
    void nmRClick();
    void nmRDblClk();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Column {
        QString heading;
        int width; // 0: hidden
        int view;  // the view's column; -1 for a hidden one
    };
    // The view's column of a shown column; -1 for a hidden one.
    int viewColumn(int col) const;
    QString cellText(const QTreeWidgetItem* item, int col) const;
    void setCellText(QTreeWidgetItem* item, int col, const QString& text);
    int sortedPosition(const QString& text) const;
    // The row, whether in the view or held back; nullptr when there is none.
    QTreeWidgetItem* rowItem(int row) const;
    // Hands the rows held back to the view.
    void flushPending();

    std::vector<Column> m_columns;
    Qt::MouseButton m_pendingClick = Qt::NoButton;
    bool m_fullRowSelect = false;
    // A row put into the view and then given its texts costs the view an update for every text,
    // and its sorted place is searched among the view's items. A fill of an emptied list with the
    // redraw off collects its rows instead, in their order and with their texts, and appends them
    // when the redraw is on again. Held rows exist only while the view itself has none.
    bool m_batching = false;
    std::vector<QTreeWidgetItem*> m_pending; // owned
};

} // namespace ui
