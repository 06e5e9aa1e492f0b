#include "ui/dialog.h"
#include "data/encoding.h"
#include "ui/accessibility.h"
#include "ui/control_kind.h"
#include "ui/server_wait.h"
#include "ui/testing.h"
#include "ui/testing_seams.h"
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <deque>

namespace ui {

namespace {

bool isEnterKey(int key) {
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Texts below this many code-page bytes are compared before they are written, longer ones are
// always written anew.
constexpr qsizetype kCompareLimit = 256;

bool shortEnoughToCompare(const QString& s) {
    return text::codePageLength(s) < kCompareLimit;
}

// How a control takes the focus and the mouse (see KindTraits::Input).
void takeInput(QWidget* w, const KindTraits& kind, unsigned style) {
    if (kind.input == KindTraits::Input::DialogArea) {
        if (!(kind.notifies && (style & Notify)))
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        w->setFocusPolicy(Qt::NoFocus);
        return;
    }
    w->setFocusPolicy((style & TabStop) ? Qt::StrongFocus : Qt::ClickFocus);
    if (kind.input == KindTraits::Input::Control) {
        w->setCursor(Qt::ArrowCursor);
        w->setContextMenuPolicy(Qt::PreventContextMenu);
    }
}

} // namespace

// ---- DataExchange --------------------------------------------------------------------------

void DataExchange::text(int id, QString& member) {
    if (!m_dialog.GetDlgItem(id)) {
        qWarning("data exchange: dialog %d has no control %d", m_dialog.dialogTemplate().id, id);
        return;
    }
    if (saveAndValidate) {
        member = m_dialog.GetDlgItemText(id);
        return;
    }
    const QString current = m_dialog.GetDlgItemText(id);
    if (current == member && shortEnoughToCompare(current))
        return; // untouched: the caret and selection stay where they are
    m_dialog.SetDlgItemText(id, member);
}

// ---- construction --------------------------------------------------------------------------

Dialog::Dialog(const DialogTemplate& t, QWidget* parent) : QDialog(parent), m_template(t) {
    build();
}

Dialog::~Dialog() = default;

void Dialog::build() {
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (m_template.systemMenu)
        flags |= Qt::WindowSystemMenuHint;
    setWindowFlags(flags);
    setFont(templateFont(m_template));
    setFixedSize(clientSize(m_template));
    setSizeGripEnabled(false);
    setWindowTitle(QString::fromUtf8(m_template.caption ? m_template.caption : ""));
    setMouseTracking(true);

    // Children are created in template order, which makes it their tab order too. Qt paints later
    // siblings above earlier ones, so a group box (listed before its contents) stays beneath them.
    for (const ControlTemplate& c : m_template.controls) {
        const KindTraits& kind = kindTraits(c.kind);
        QWidget* w = kind.create(*this, m_template, c);
        takeInput(w, kind, c.style);
        w->setGeometry(controlRect(m_template, c));
        if (c.style & Hidden)
            w->hide();
        if (c.style & Disabled)
            w->setEnabled(false);
        w->installEventFilter(this);
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            area->viewport()->installEventFilter(this);
        m_controlIndex.emplace(w, m_controls.size());
        m_controls.push_back({c.id, c.kind, c.style, w});
        if (c.id != IDC_STATIC)
            m_byId.emplace(c.id, w);
    }
    NameControls(*this);
}

// ---- modal run -----------------------------------------------------------------------------

namespace {

// Test mode: the hooks queued for the next modal runs.
std::deque<std::function<void(Dialog&)>>& modalHooks() {
    static std::deque<std::function<void(Dialog&)>> hooks;
    return hooks;
}

} // namespace

void testing::onNextModal(std::function<void(Dialog&)> hook) {
    modalHooks().push_back(std::move(hook));
}

void testing::detail::resetModalHooks() {
    modalHooks().clear();
}

int Dialog::DoModal() {
    m_ended = false;
    m_result = 0;
    if (OnInitDialog())
        focusFirstTabStop();
    if (m_ended) { // ended during its initialisation: never shown
        stopTimers();
        return m_result;
    }
    // Window-modal: the owner (parent) is blocked, a dialog without an owner blocks nothing,
    // so windows of boxes that belong to nobody stay usable.
    setWindowModality(Qt::WindowModal);
    auto& hooks = modalHooks();
    if (testing::enabled() && !hooks.empty()) {
        auto hook = std::move(hooks.front());
        hooks.pop_front();
        QTimer::singleShot(0, this, [this, hook = std::move(hook)] { hook(*this); });
    }
    m_running = true;
    const int code = exec();
    m_running = false;
    stopTimers();
    return m_ended ? m_result : code;
}

void Dialog::setVisible(bool visible) {
    // QDialog would end the run: the window goes, the run stays.
    if (!visible && m_running && !m_ended) {
        QWidget::setVisible(false);
        return;
    }
    QDialog::setVisible(visible);
}

void Dialog::EndDialog(int result) {
    m_ended = true;
    m_result = result;
    if (m_running || isVisible())
        QDialog::done(result);
}

void Dialog::focusFirstTabStop() {
    for (const Control& c : m_controls) {
        if ((c.style & TabStop) && !c.widget->isHidden() && c.widget->isEnabled()) {
            c.widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void Dialog::stopTimers() {
    for (auto& [id, timer] : m_timers) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.clear();
}

bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::DoDataExchange(DataExchange&) {}

bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return true;
}

bool Dialog::PreTranslateMessage(Message&) {
    return false;
}

// ---- message map and commands --------------------------------------------------------------

void Dialog::on(Event e, int id, std::function<void()> handler) {
    m_map.push_back({e, id, std::move(handler)});
}

bool Dialog::dispatch(Event e, int id) {
    const ActionScope action(*this);
    for (const Entry& entry : m_map) {
        if (entry.event == e && entry.id == id) {
            // A copy: the handler may add entries, which would move the stored one.
            const std::function<void()> handler = entry.handler;
            handler();
            return true;
        }
    }
    return false;
}

void Dialog::OnCommand(int id) {
    const ActionScope action(*this);
    if (dispatch(Event::Clicked, id))
        return;
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
}

void Dialog::OnOK() {
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}
void Dialog::OnClose() {
    OnCancel();
}
void Dialog::OnTimer(int) {}
void Dialog::OnLButtonDblClk(QPoint) {}
void Dialog::OnMouseMove(QPoint) {}

void Dialog::OnSysCommand(int command) {
    if (command == SC_CLOSE)
        OnClose();
}

void Dialog::SetTimer(int id, int ms) {
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            // A tick that comes while a call waits on the server is skipped: the handler would
            // run in the middle of that call.
            if (!IsWaitingForServer())
                OnTimer(id);
        });
    }
    timer->start(ms);
}

void Dialog::KillTimer(int id) {
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater(); // it may be the timer whose tick is running
    m_timers.erase(it);
}

// ---- controls ------------------------------------------------------------------------------

const Dialog::Control* Dialog::controlOf(const QWidget* w) const {
    // A part of a control (a list's viewport or header) stands for the control.
    for (; w && w != this; w = w->parentWidget())
        if (const auto it = m_controlIndex.find(w); it != m_controlIndex.end())
            return &m_controls[it->second];
    return nullptr;
}

const Dialog::Control* Dialog::controlById(int id) const {
    const QWidget* w = GetDlgItem(id);
    return w ? controlOf(w) : nullptr;
}

std::vector<QWidget*> Dialog::childOrder() const {
    std::vector<QWidget*> order;
    order.reserve(m_controls.size());
    for (const Control& c : m_controls)
        order.push_back(c.widget);
    return order;
}

int Dialog::idOf(QWidget* w) const {
    const Control* c = controlOf(w);
    return c ? c->id : 0;
}

bool Dialog::FocusNextEdit(QWidget* from) {
    const std::vector<QWidget*> order = childOrder();
    auto it = std::find(order.begin(), order.end(), from);
    if (it == order.end())
        return false;
    for (++it; it != order.end(); ++it) {
        if (kindOf(*it) == Kind::Edit) {
            (*it)->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

std::optional<Kind> Dialog::kindOf(const QWidget* w) const {
    const Control* c = controlOf(w);
    return c ? std::optional(c->kind) : std::nullopt;
}

QWidget* Dialog::GetDlgItem(int id) const {
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second;
}

Edit* Dialog::edit(int id) const {
    return qobject_cast<Edit*>(GetDlgItem(id));
}
Static* Dialog::staticText(int id) const {
    return qobject_cast<Static*>(GetDlgItem(id));
}
ListView* Dialog::listView(int id) const {
    return qobject_cast<ListView*>(GetDlgItem(id));
}
ListBox* Dialog::listBox(int id) const {
    return qobject_cast<ListBox*>(GetDlgItem(id));
}
QCheckBox* Dialog::checkBox(int id) const {
    return qobject_cast<QCheckBox*>(GetDlgItem(id));
}
QPushButton* Dialog::button(int id) const {
    return qobject_cast<QPushButton*>(GetDlgItem(id));
}

QString Dialog::GetDlgItemText(int id) const {
    const Control* c = controlById(id);
    const auto text = c ? kindTraits(c->kind).text : nullptr;
    return text ? text(c->widget) : QString();
}

void Dialog::SetDlgItemText(int id, const QString& text) {
    const Control* c = controlById(id);
    const auto setText = c ? kindTraits(c->kind).setText : nullptr;
    if (!setText) {
        qWarning("SetDlgItemText: dialog %d has no text control %d", m_template.id, id);
        return;
    }
    setText(c->widget, text);
}

void Dialog::SetWindowText(const QString& caption) {
    setWindowTitle(caption);
}

bool Dialog::IsDlgButtonChecked(int id) const {
    const QCheckBox* b = checkBox(id);
    return b && b->isChecked();
}

void Dialog::CheckDlgButton(int id, bool checked) {
    if (QCheckBox* b = checkBox(id))
        b->setChecked(checked); // raises no Clicked: only the user's click does
}

void Dialog::ShowItem(int id, bool show) {
    if (QWidget* w = GetDlgItem(id))
        w->setVisible(show);
}

bool Dialog::IsItemShown(int id) const {
    const QWidget* w = GetDlgItem(id);
    return w && !w->isHidden();
}

void Dialog::EnableItem(int id, bool enable) {
    if (QWidget* w = GetDlgItem(id))
        w->setEnabled(enable);
}

bool Dialog::IsItemEnabled(int id) const {
    const QWidget* w = GetDlgItem(id);
    return w && w->isEnabled();
}

void Dialog::MoveItem(int id, QRect pixelRect) {
    if (QWidget* w = GetDlgItem(id))
        w->setGeometry(pixelRect);
}

QRect Dialog::ItemRect(int id) const {
    const QWidget* w = GetDlgItem(id);
    return w ? w->geometry() : QRect();
}

void Dialog::SetFocusTo(int id) {
    if (QWidget* w = GetDlgItem(id))
        w->setFocus(Qt::OtherFocusReason);
}

int Dialog::FocusId() const {
    QWidget* f = QApplication::focusWidget();
    if (!f || f->window() != this)
        f = focusWidget(); // the child that gets the focus when the window is active
    return f ? idOf(f) : 0;
}

void Dialog::SetTextColor(int id, QColor color) {
    QWidget* w = GetDlgItem(id);
    if (!w)
        return;
    QPalette palette = w->palette();
    palette.setColor(QPalette::WindowText, color);
    w->setPalette(palette);
}

void Dialog::SetTopmost(bool on) {
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // setWindowFlags would hide and show the window again, and hiding a dialog ends its modal
    // run. Changing the flags of the existing window keeps it where and as it is.
    overrideWindowFlags(flags);
    if (QWindow* window = windowHandle())
        window->setFlags(flags);
}

bool Dialog::IsTopmost() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void Dialog::SetClassCursor(Qt::CursorShape shape) {
    setCursor(shape);
}

void Dialog::AppendSystemMenuItem(int command, const QString& text) {
    m_systemMenu.emplace_back(0, QString()); // separator
    m_systemMenu.emplace_back(command, text);
}

void Dialog::SetIcon(const QIcon& icon) {
    setWindowIcon(icon);
}

// X11 window managers draw and own the title bar's menu, so the dialog cannot add items to it.
// The dialog's system menu is offered instead as a context menu on the dialog's own area (a right
// click on the background) and on Alt+Space; it holds Close and the appended items, and a choice
// arrives in OnSysCommand as it would from the title bar.
void Dialog::ShowSystemMenu(QPoint clientPos) {
    if (!m_template.systemMenu || testing::enabled())
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("关闭(&C)\tAlt+F4"))->setData(SC_CLOSE);
    for (const auto& [command, text] : m_systemMenu) {
        if (command == 0)
            menu.addSeparator();
        else
            menu.addAction(text)->setData(command);
    }
    if (QAction* chosen = menu.exec(mapToGlobal(clientPos)))
        OnSysCommand(chosen->data().toInt());
}

// ---- input ---------------------------------------------------------------------------------

Message Dialog::makeMessage(Message::Type type, QWidget* target, int key, QPoint pos) {
    Message msg;
    msg.type = type;
    msg.key = isEnterKey(key) ? int(Qt::Key_Return) : key;
    msg.target = target;
    msg.targetId = target == this ? 0 : idOf(target);
    msg.targetKind = kindOf(target);
    msg.pos = pos;
    return msg;
}

bool Dialog::defaultKey(QKeyEvent* event, QWidget* target) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (isEnterKey(key)) {
        if (auto* b = qobject_cast<QPushButton*>(target)) {
            b->click();
            return true;
        }
        int command = IDOK;
        for (const Control& c : m_controls) {
            if (c.kind == Kind::DefPushButton) {
                if (!c.widget->isEnabled())
                    return true; // a disabled default button takes Enter and does nothing
                command = c.id;
                break;
            }
        }
        OnCommand(command);
        return true;
    }
    if (key == Qt::Key_Escape) {
        OnCommand(IDCANCEL);
        return true;
    }
    if (key == Qt::Key_Space && (mods & Qt::AltModifier)) {
        ShowSystemMenu(QPoint(0, 0));
        return true;
    }
    if (key == Qt::Key_F4 && (mods & Qt::AltModifier)) {
        OnSysCommand(SC_CLOSE);
        return true;
    }
    return false;
}

bool Dialog::handleKey(QKeyEvent* event, QWidget* target) {
    const ActionScope action(*this);
    Message msg = makeMessage(Message::KeyDown, target, event->key(), QPoint());
    msg.modifiers = event->modifiers();
    if (PreTranslateMessage(msg))
        return true;
    return defaultKey(event, target);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
    // Paints, hovers and the rest pass the controls by the thousand: only the events below
    // concern the dialog, so the control is looked up for those alone.
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::MouseButtonDblClick)
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const Control* control = widget ? controlOf(widget) : nullptr;
    if (!control)
        return QDialog::eventFilter(watched, event);
    switch (type) {
    case QEvent::KeyPress:
        if (handleKey(static_cast<QKeyEvent*>(event), control->widget))
            return true;
        m_keyLetThrough = event; // if the control ignores it, it reaches keyPressEvent next
        return false;
    case QEvent::KeyRelease:
        m_keyLetThrough = nullptr;
        return false;
    case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton && me->button() != Qt::RightButton)
            return false;
        const QPoint pos = widget->mapTo(this, me->position().toPoint());
        const ActionScope action(*this);
        Message msg = makeMessage(me->button() == Qt::LeftButton ? Message::LButtonDblClk
                                                                 : Message::RButtonDblClk,
                                  control->widget, 0, pos);
        msg.modifiers = me->modifiers();
        return PreTranslateMessage(msg);
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    // A key that a control ignored has been through the filter already.
    if (event == m_keyLetThrough) {
        m_keyLetThrough = nullptr;
        event->ignore();
        return;
    }
    if (!handleKey(event, this))
        event->ignore();
}

bool Dialog::ownArea(QPoint clientPos) const {
    // Transparent controls (statics, group boxes, icons) are skipped by childAt.
    return rect().contains(clientPos) && childAt(clientPos) == nullptr;
}

void Dialog::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if ((event->button() != Qt::LeftButton && event->button() != Qt::RightButton) ||
        !ownArea(pos)) {
        event->ignore();
        return;
    }
    const ActionScope action(*this);
    Message msg = makeMessage(event->button() == Qt::LeftButton ? Message::LButtonDblClk
                                                                : Message::RButtonDblClk,
                              this, 0, pos);
    msg.modifiers = event->modifiers();
    if (PreTranslateMessage(msg))
        return;
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(pos);
}

void Dialog::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (ownArea(pos))
        OnMouseMove(pos);
    else
        event->ignore();
}

void Dialog::contextMenuEvent(QContextMenuEvent* event) {
    if (!m_template.systemMenu ||
        (event->reason() == QContextMenuEvent::Mouse && !ownArea(event->pos()))) {
        event->ignore();
        return;
    }
    ShowSystemMenu(event->pos());
}

void Dialog::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 become OnClose; whether the dialog ends is the handler's choice.
    // While a call waits on the server, the close is held and carried out when the call is over
    // (at the end of the action that made it, after what that action shows).
    event->ignore();
    if (IsWaitingForServer()) {
        if (!m_closeHeld) {
            m_closeHeld = true;
            if (m_actionDepth == 0) // a wait outside any action: no action's end carries it out
                QTimer::singleShot(kBusyAfterMs, this, [this] { carryOutHeldClose(); });
        }
        return;
    }
    const ActionScope action(*this);
    OnClose();
}

void Dialog::carryOutHeldClose() {
    if (!m_closeHeld)
        return;
    if (IsWaitingForServer() || m_actionDepth > 0) {
        if (m_actionDepth == 0)
            QTimer::singleShot(kBusyAfterMs, this, [this] { carryOutHeldClose(); });
        return; // an action's end carries it out
    }
    m_closeHeld = false;
    const ActionScope action(*this);
    OnClose();
}

void Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_startTaken)
        return;
    m_startTaken = true;
    // Once the start's own handlers are over and the window is up, before the user's first action.
    QMetaObject::invokeMethod(
        this, [this] { afterStart(); }, Qt::QueuedConnection);
}

void Dialog::afterStart() {
    if (m_actionDepth > 0 || IsWaitingForServer() || !isVisible())
        return;
    const ActionScope start(*this);
}

void Dialog::endAction() {
    try {
        AfterUserAction();
    } catch (...) {
        // Whatever it could not do waits for the next action.
    }
}

Dialog::ActionScope::ActionScope(Dialog& dialog) : m_dialog(dialog) {
    ++m_dialog.m_actionDepth;
}

Dialog::ActionScope::~ActionScope() {
    if (m_dialog.m_actionDepth > 1) {
        --m_dialog.m_actionDepth;
        return;
    }
    // Still inside the action: a notification that the hook's own changes raise (writing an edit
    // raises its change) is a part of it, and does not run the hook again.
    m_dialog.endAction();
    --m_dialog.m_actionDepth;
    if (m_dialog.m_closeHeld)
        m_dialog.carryOutHeldClose();
}

} // namespace ui
