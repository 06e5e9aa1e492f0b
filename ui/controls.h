#pragma once
// The controls a dialog template can hold, with the operations and notifications the dialogs use
// (the list view is in ui/list_view.h). A control only reports what happened through its signals;
// the owning ui::Dialog turns them into message-map events.
#include "ui/template.h"
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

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
    // A live static (the template's Live style) is a result: its accessible name is its text, so
    // that each change of the text is told to assistive technology as one change of its name.
    void SetLive(bool live);
    bool IsLive() const { return m_live; }

signals:
    // The text was set and differs from the one before.
    void textSet();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    bool m_live = false;
};

// A group box drawn as the dialogs expect it: an etched frame whose top line runs through the
// middle of the title. It holds no children; the controls inside are the dialog's.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(const QString& title, QWidget* parent = nullptr);
    // Sets the title; `titleSet` follows when it differs from the one before.
    void SetTitle(const QString& title);

signals:
    void titleSet();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A list box: lines in insertion order, each with a hidden data text.
// `selChange` fires only when the user really changes the selection, or chooses the current line
// with Space; `dblClk` on a left double-click on a line, or Delete on the current line.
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
    // On the current line, Space does what a click that selects it does (`selChange`), and
    // Delete what a double-click on it does (`selChange`, then `dblClk`).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onSelectionChanged();

    bool m_fromCode = false;
    int m_lastSel = -1;
    int m_extent = 0;
};

} // namespace ui
