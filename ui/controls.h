#pragma once
// The controls a dialog template can hold, with the operations and notifications the dialogs use.
// A control only reports what happened through its signals; the owning ui::Dialog turns them into
// message-map events.
#include "ui/template.h"
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTreeWidget>
#include <vector>

namespace ui {

// A single-line edit. `changed` fires on every change of the text: each user edit, and each text
// set through SetWindowText even when it equals the current one.
class Edit : public QLineEdit {
    Q_OBJECT
public:
    explicit Edit(QWidget* parent = nullptr);
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return text(); }

    // The edges of the template's style (ClientEdge, StaticEdge, Border) are drawn in place of
    // the style's own frame, inside the edit's rectangle: a sunken edge outside, a plain border
    // within it. An edit given none keeps the style's frame, which shows where to type.
    void SetEdges(unsigned style);

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_sunkenWidth = 0;
    bool m_border = false;
};

// A static text. It keeps the text exactly as set (line breaks may be "\r\n") and shows it with
// plain line breaks.
class Static : public QLabel {
    Q_OBJECT
public:
    explicit Static(QWidget* parent = nullptr);
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
};

// A group box drawn as the dialogs expect it: an etched frame whose top line runs through the
// middle of the title. It holds no children; the controls inside are the dialog's.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A list box: lines in insertion order, each with a hidden data text.
// `selChange` fires only when the user really changes the selection; `dblClk` on a left
// double-click on a line.
class ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);
    int AddString(const QString& line);
    void SetItemDataText(int index, const QString& data);
    QString GetItemDataText(int index) const;
    int GetCount() const { return count(); }
    QString GetText(int index) const;
    void ResetContent();
    int GetCurSel() const;
    // From code: raises nothing; -1 clears the selection.
    void SetCurSel(int index);
    void SetHorizontalExtent(int px);
    int GetHorizontalExtent() const { return m_extent; }

signals:
    void selChange();
    void dblClk();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void onSelectionChanged();

    bool m_fromCode = false;
    int m_lastSel = -1;
    int m_extent = 0;
};

// A report-view list whose rows stay ordered by the text of column 0, compared as plain text
// (QString::compare, so "100" sits between "10" and "11"). Several rows can be selected.
//
// Mouse notifications: `nmClick` when a left click is released (on a row or on the empty part,
// which clears the selection first); for a double-click `nmClick` for the first click and
// `nmDblClk` on the second press. The right button gives `nmRClick` / `nmRDblClk` the same way,
// and a right press on a row selects it first.
class ListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListView(QWidget* parent = nullptr);
    ~ListView() override;
    // Width 0 hides the column. Returns the column's index.
    int InsertColumn(int col, const QString& heading, int widthPx);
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

private:
    int sortedPosition(const QString& text) const;
    // The row, whether in the view or held back; nullptr when there is none.
    QTreeWidgetItem* rowItem(int row) const;
    // Hands the rows held back to the view.
    void flushPending();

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
