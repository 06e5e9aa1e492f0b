#pragma once
// ui::Dialog: a dialog built from a template, with controls found by numeric id, a message map of
// (event, control id, handler), data exchange between members and controls, and the keyboard
// processing of a dialog (Enter = the OK command or the focused button, Escape = cancel).
#include "ui/controls.h"
#include "ui/list_view.h"
#include "ui/template.h"
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

class QTimer;

namespace ui {

enum class Event {
    Clicked,   // a push button's click; a check box's click by the user
    Change,    // every change of an edit's text, typed or set by code
    NmClick,   // list view: left click released, on a row or the empty part
    NmDblClk,  // list view: second press of a left double-click
    NmRClick,  // list view: right click released
    NmRDblClk, // list view: second press of a right double-click
    SelChange, // list box: the user changed the selection
    LbDblClk   // list box: double-click on a line
};

// Message-box answers beside IDOK and IDCANCEL (ui/template.h).
inline constexpr int IDYES = 6, IDNO = 7;
// System-menu command that closes the window.
inline constexpr int SC_CLOSE = 0xF060;

// A key press or double-click as the dialog sees it before the control it is aimed at.
struct Message {
    enum Type { KeyDown, LButtonDblClk, RButtonDblClk } type = KeyDown;
    int key = 0;                    // Qt::Key; Enter is always reported as Qt::Key_Return
    QWidget* target = nullptr;      // the control (or the dialog itself)
    int targetId = 0;               // the control's id, 0 for the dialog
    std::optional<Kind> targetKind; // the control's kind, std::nullopt for the dialog
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint pos; // double-clicks: position in the dialog's client area
};

class Dialog;

// Passed to DoDataExchange: binds members to controls in one direction.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate)
        : saveAndValidate(saveAndValidate), m_dialog(dialog) {}
    // Edit or static text <-> member. Writing leaves a control alone when its text already equals
    // the member and is shorter than 256 code-page bytes (caret and selection stay).
    void text(int id, QString& member);

    bool saveAndValidate;

private:
    Dialog& m_dialog;
};

class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(const DialogTemplate& t, QWidget* parent = nullptr);
    ~Dialog() override;

    const DialogTemplate& dialogTemplate() const { return m_template; }

    // Runs OnInitDialog, then the dialog modally; returns the code given to EndDialog. A handler
    // may run another dialog's DoModal from inside.
    int DoModal();
    void EndDialog(int result);
    bool IsRunning() const { return m_running; }
    // Hiding a running dialog keeps its modal run going, to be shown again; only EndDialog ends
    // the run.
    void setVisible(bool visible) override;

    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& dx);
    bool UpdateData(bool saveAndValidate = true);
    virtual bool PreTranslateMessage(Message& msg);

    // Message map.
    void on(Event e, int id, std::function<void()> handler);
    // Runs the first map entry for (e, id); false when there is none.
    bool dispatch(Event e, int id);
    // A command: the Clicked entry for id; without one, IDOK runs OnOK and IDCANCEL OnCancel.
    void OnCommand(int id);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnClose();
    virtual void OnTimer(int id);
    virtual void OnLButtonDblClk(QPoint clientPos);
    virtual void OnMouseMove(QPoint clientPos);
    virtual void OnSysCommand(int command);

    void SetTimer(int id, int ms);
    void KillTimer(int id);
    bool HasTimer(int id) const { return m_timers.count(id) != 0; }

    // Controls.
    std::vector<QWidget*> childOrder() const;
    // Gives the focus to the next edit after `from` in the child order, visible or not; false when
    // there is none (or `from` is no child), so the caller can take its own course.
    bool FocusNextEdit(QWidget* from);
    int idOf(QWidget* w) const; // the control's id; 0 for anything that is no control
    // The control's kind; std::nullopt for anything that is no control, the dialog included.
    std::optional<Kind> kindOf(const QWidget* w) const;
    QWidget* GetDlgItem(int id) const;
    Edit* edit(int id) const;
    Static* staticText(int id) const;
    ListView* listView(int id) const;
    ListBox* listBox(int id) const;
    QCheckBox* checkBox(int id) const;
    QPushButton* button(int id) const;

    QString GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const QString& text);
    void SetWindowText(const QString& caption);
    bool IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, bool checked);

    void ShowItem(int id, bool show);
    bool IsItemShown(int id) const;
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;
    void MoveItem(int id, QRect pixelRect);
    QRect ItemRect(int id) const;
    void SetFocusTo(int id);
    int FocusId() const;

    void SetTextColor(int id, QColor color);
    void SetTopmost(bool on);
    bool IsTopmost() const;
    void SetClassCursor(Qt::CursorShape shape);
    void AppendSystemMenuItem(int command, const QString& text);
    // The appended items in order; a separator is (0, "").
    const std::vector<std::pair<int, QString>>& SystemMenuItems() const { return m_systemMenu; }
    void SetIcon(const QIcon& icon);

    // Opens the system menu at a client position (also reachable by Alt+Space and a right click
    // on the dialog's own area). Test mode shows no menu.
    void ShowSystemMenu(QPoint clientPos);

    void accept() override { OnCommand(IDOK); }
    void reject() override { OnCommand(IDCANCEL); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // Called when the outermost handler of a user action (a command, a key, a double-click, a
    // control's notification, closing) has returned, message boxes and all, and once when the
    // dialog's start is over and it is first shown: the place to bring the dialog up to date with
    // what happened to its data meanwhile. It runs as a part of that action: the notifications
    // its own changes raise never run it again. Whatever it raises is dropped.
    virtual void AfterUserAction() {}

private:
    // Marks a user action's handling; the outermost one's end calls AfterUserAction.
    class ActionScope {
    public:
        explicit ActionScope(Dialog& dialog);
        ~ActionScope();
        ActionScope(const ActionScope&) = delete;
        ActionScope& operator=(const ActionScope&) = delete;

    private:
        Dialog& m_dialog;
    };

    struct Control {
        int id;
        Kind kind;
        unsigned style;
        QWidget* widget;
    };
    struct Entry {
        Event event;
        int id;
        std::function<void()> handler;
    };

    void build();
    int m_actionDepth = 0;
    // The end of the outermost action: AfterUserAction, then a close held meanwhile.
    void endAction();
    // Runs AfterUserAction for what happened during the start, unless an action or a wait is
    // under way (whose end takes care of it).
    void afterStart();
    // A close asked for while a call waited on the server, carried out once no call waits and
    // no action is under way.
    bool m_closeHeld = false;
    bool m_startTaken = false;
    void carryOutHeldClose();
    const Control* controlOf(const QWidget* w) const;
    const Control* controlById(int id) const;
    Message makeMessage(Message::Type type, QWidget* target, int key, QPoint pos);
    // Default key processing; true when the key was used.
    bool defaultKey(QKeyEvent* event, QWidget* target);
    bool handleKey(QKeyEvent* event, QWidget* target);
    bool ownArea(QPoint clientPos) const;
    void focusFirstTabStop();
    void stopTimers();

    DialogTemplate m_template;
    std::vector<Control> m_controls;
    // Each control's widget to its entry in m_controls.
    std::unordered_map<const QWidget*, std::size_t> m_controlIndex;
    std::map<int, QWidget*> m_byId;
    std::vector<Entry> m_map;
    std::map<int, QTimer*> m_timers;
    std::vector<std::pair<int, QString>> m_systemMenu;
    const QEvent* m_keyLetThrough = nullptr; // a key press a control got after the filter
    bool m_running = false;
    bool m_ended = false;
    int m_result = 0;
};

} // namespace ui
