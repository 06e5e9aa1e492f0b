/*
 * Shows modal message and password boxes through Qt and turns the way they were closed into an ID
 * or an optional text. In test mode a call instead goes to one shared seam: it is recorded, a hook
 * may act, and the answer comes from a first-in, first-out queue or, when that is empty, is the
 * box's way out. A queued dialog hook takes precedence for a password call: the real dialog then
 * runs, driven by the hook, and nothing is recorded.
 */
#include "ui/message_box.h"
#include "ui/dialog.h"
#include "ui/testing.h"
#include "ui/testing_seams.h"
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <deque>

namespace ui {

namespace {

// The answer of a box closed without a button (Escape or the close box), and of a scripted box the
// test left unanswered: the box's way out.
int wayOutAnswer(int buttons) {
    switch (buttons) {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

// Test mode: the boxes shown so far and the answers queued for the next ones.
struct BoxSeam {
    std::vector<testing::BoxRecord> boxes;
    std::deque<int> answers;
    // An entry without a value stands for Cancel; an empty string is a password entered with OK.
    std::deque<std::optional<QString>> passwords;
    std::function<void()> hook;
    std::deque<std::function<void(QDialog&)>> realPasswordBoxes;
};

BoxSeam& boxSeam() {
    static BoxSeam seam;
    return seam;
}

// Records the box and lets the test act while it is "open".
BoxSeam& recordBox(const testing::BoxRecord& record) {
    BoxSeam& seam = boxSeam();
    // The record goes in before the hook runs, so the hook already finds this box in boxes(). The
    // callers read their queue only afterwards, so the hook can still queue the answer to this
    // very box.
    seam.boxes.push_back(record);
    if (seam.hook)
        seam.hook();
    return seam;
}

int scriptedBox(const testing::BoxRecord& record) {
    BoxSeam& seam = recordBox(record);
    if (seam.answers.empty())
        return wayOutAnswer(record.buttons);
    const int answer = seam.answers.front();
    seam.answers.pop_front();
    return answer;
}

std::optional<QString> scriptedPassword(const testing::BoxRecord& record) {
    BoxSeam& seam = recordBox(record);
    if (seam.passwords.empty())
        return std::nullopt;
    const bool given = seam.passwords.front().has_value();
    const QString password = seam.passwords.front().value_or(QString());
    seam.passwords.pop_front();
    if (!given)
        return std::nullopt;
    return password;
}

QMessageBox::Icon qtIcon(int icon) {
    switch (icon) {
    case IconError:
        return QMessageBox::Critical;
    case IconQuestion:
        return QMessageBox::Question;
    case IconExclamation:
        return QMessageBox::Warning;
    case IconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Runs a box modally: window-modal to its owner, or blocking no window when it has none. Timers
// of the dialogs keep running in its loop.
int runModal(QDialog& box) {
    // Must be set before exec(), which makes a dialog without a modality of its own
    // application-modal.
    box.setWindowModality(Qt::WindowModal);
    return box.exec();
}

} // namespace

int AfxMessageBox(const QString& text) {
    const QString caption = QCoreApplication::applicationName();
    if (testing::enabled())
        return scriptedBox({text, caption, MB_OK, IconExclamation, false, QStringLiteral("box")});
    // An open modal dialog comes first as owner; with no active window either, the owner stays
    // null and no window is blocked.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    return MessageBox(owner, text, caption, MB_OK, IconExclamation);
}

int MessageBox(QWidget* owner, const QString& text, const QString& caption, int buttons, int icon) {
    if (testing::enabled())
        return scriptedBox({text, caption, buttons, icon, owner == nullptr, QStringLiteral("box")});

    QMessageBox box(qtIcon(icon), caption, text, QMessageBox::NoButton, owner);
    // Without this Qt would guess the format, and text that looks like markup would be rendered
    // instead of shown literally.
    box.setTextFormat(Qt::PlainText);
    struct Choice {
        QMessageBox::StandardButton button;
        const char* text;
        int answer;
    };
    std::vector<Choice> choices;
    switch (buttons) {
    case MB_YESNO:
        choices = {{QMessageBox::Yes, "是(&Y)", IDYES}, {QMessageBox::No, "否(&N)", IDNO}};
        break;
    case MB_OKCANCEL:
        choices = {{QMessageBox::Ok, "确定", IDOK}, {QMessageBox::Cancel, "取消", IDCANCEL}};
        break;
    default:
        choices = {{QMessageBox::Ok, "确定", IDOK}};
        break;
    }
    for (const Choice& c : choices)
        box.addButton(c.button)->setText(QString::fromUtf8(c.text));
    // The first choice is the default, so Enter answers IDYES or IDOK.
    box.setDefaultButton(choices.front().button);
    runModal(box);
    // With no clicked button this is NoButton, which matches no choice, so the way out below
    // answers: IDNO for MB_YESNO.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Choice& c : choices)
        if (c.button == clicked)
            return c.answer;
    return wayOutAnswer(buttons);
}

std::optional<QString> PasswordBox(QWidget* owner, const QString& prompt, const QString& caption) {
    std::function<void(QDialog&)> realBoxHook;
    if (testing::enabled()) {
        auto& real = boxSeam().realPasswordBoxes;
        if (real.empty())
            return scriptedPassword({prompt, caption, MB_OKCANCEL, NoIcon, owner == nullptr,
                                     QStringLiteral("password")});
        // Taken off the queue before the dialog runs, so another password box opened meanwhile
        // gets the next hook, not this one.
        realBoxHook = std::move(real.front());
        real.pop_front();
    }

    QDialog box(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
    box.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(prompt, &box);
    label->setTextFormat(Qt::PlainText);
    auto* edit = new QLineEdit(&box);
    edit->setEchoMode(QLineEdit::Password);
    // The prompt names the edit for assistive technology, as a label beside an edit does.
    label->setBuddy(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    // Needs the finished layout, as the size comes from its hint: a hint of 200x110 becomes
    // 280x110, while 350x110 stays as it is.
    box.setFixedSize(box.sizeHint().expandedTo(QSize(280, 0)));
    // The timer fires only once the dialog's own loop runs. Capturing by reference holds because
    // runModal returns only after the box has closed.
    if (realBoxHook)
        QTimer::singleShot(0, &box, [&box, &realBoxHook] { realBoxHook(box); });
    if (runModal(box) != QDialog::Accepted)
        return std::nullopt;
    // OK with nothing typed gives an empty string, which callers can tell from the std::nullopt of
    // a cancel.
    return edit->text();
}

namespace testing {

void setNextAnswer(int answer) {
    boxSeam().answers.push_back(answer);
}
void setNextPassword(std::optional<QString> password) {
    boxSeam().passwords.push_back(std::move(password));
}
const std::vector<BoxRecord>& boxes() {
    return boxSeam().boxes;
}
void clearBoxes() {
    // Drops the records only; queued answers and hooks stay.
    boxSeam().boxes.clear();
}
void setBoxHook(std::function<void()> hook) {
    boxSeam().hook = std::move(hook);
}
void onNextPasswordBox(std::function<void(QDialog&)> hook) {
    boxSeam().realPasswordBoxes.push_back(std::move(hook));
}

void detail::resetBoxes() {
    boxSeam() = BoxSeam{};
}

} // namespace testing

} // namespace ui
