#include "ui/control_kind.h"
#include "ui/dialog.h"
#include <algorithm>
#include <iterator>

namespace ui {

namespace {

QString templateText(const ControlTemplate& c) {
    return QString::fromUtf8(c.text ? c.text : "");
}

void applyEdge(QFrame* frame, unsigned style) {
    if (style & ClientEdge) {
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setLineWidth(2);
    } else if (style & StaticEdge) {
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setLineWidth(1);
    } else if (style & Border) {
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
    }
}

// A slot that hands a control's notification to the dialog's message map.
auto dispatcher(Dialog& dialog, Event event, int id) {
    return [&dialog, event, id] { dialog.dispatch(event, id); };
}

QWidget* makeButton(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    // A flat Windows button still shows a thin frame; Qt's flat buttons show none, so buttons
    // keep the normal look.
    auto* b = new QPushButton(templateText(c), &dialog);
    b->setAutoDefault(false);
    b->setDefault(c.kind == Kind::DefPushButton);
    QObject::connect(b, &QPushButton::clicked, &dialog,
                     [&dialog, id = c.id] { dialog.OnCommand(id); });
    return b;
}

QWidget* makeCheckBox(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    auto* b = new QCheckBox(templateText(c), &dialog);
    // clicked, unlike toggled, comes only from the user.
    QObject::connect(b, &QCheckBox::clicked, &dialog,
                     [&dialog, id = c.id] { dialog.OnCommand(id); });
    return b;
}

QWidget* makeEdit(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    // AutoHScroll is how a line edit scrolls anyway. MultiLine is not followed: a multi-line edit
    // one line high that scrolls only sideways behaves as a line edit does.
    auto* e = new Edit(&dialog);
    if (c.style & Password)
        e->setEchoMode(QLineEdit::Password);
    if (c.style & Center)
        e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    e->SetEdges(c.style);
    QObject::connect(e, &Edit::changed, &dialog, dispatcher(dialog, Event::Change, c.id));
    return e;
}

QWidget* makeStatic(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    auto* s = new Static(&dialog);
    s->SetWindowText(templateText(c));
    s->SetLive(c.style & Live);
    if (c.style & Center)
        s->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    applyEdge(s, c.style);
    return s;
}

QWidget* makeGroupBox(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    return new GroupBox(templateText(c), &dialog);
}

QWidget* makeIcon(Dialog& dialog, const DialogTemplate& t, const ControlTemplate& c) {
    auto* label = new QLabel(&dialog);
    label->setAlignment(Qt::AlignCenter);
    applyEdge(label, c.style);
    const QRect r = controlRect(t, c);
    const int frame = (c.style & ClientEdge) ? 2 : (c.style & (StaticEdge | Border)) ? 1 : 0;
    const int side = std::min({r.width(), r.height(), 32 + 2 * frame}) - 2 * frame;
    const QIcon icon = iconResource(templateText(c));
    if (!icon.isNull() && side > 0)
        label->setPixmap(icon.pixmap(side, side));
    return label;
}

QWidget* makeListBox(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    // Border, VScroll, HScroll and NoIntegralHeight need nothing: a list widget has its frame,
    // shows scroll bars when the lines need them and is exactly as high as given.
    auto* l = new ListBox(&dialog);
    QObject::connect(l, &ListBox::selChange, &dialog, dispatcher(dialog, Event::SelChange, c.id));
    QObject::connect(l, &ListBox::dblClk, &dialog, dispatcher(dialog, Event::LbDblClk, c.id));
    return l;
}

QWidget* makeListView(Dialog& dialog, const DialogTemplate&, const ControlTemplate& c) {
    auto* l = new ListView(&dialog);
    QObject::connect(l, &ListView::nmClick, &dialog, dispatcher(dialog, Event::NmClick, c.id));
    QObject::connect(l, &ListView::nmDblClk, &dialog, dispatcher(dialog, Event::NmDblClk, c.id));
    QObject::connect(l, &ListView::nmRClick, &dialog, dispatcher(dialog, Event::NmRClick, c.id));
    QObject::connect(l, &ListView::nmRDblClk, &dialog, dispatcher(dialog, Event::NmRDblClk, c.id));
    return l;
}

// Edits and statics keep their text as set (a static's "\r\n" included).
template <class W> QString windowText(const QWidget* w) {
    return static_cast<const W*>(w)->GetWindowText();
}
template <class W> void setWindowText(QWidget* w, const QString& text) {
    static_cast<W*>(w)->SetWindowText(text);
}

QString buttonText(const QWidget* w) {
    return static_cast<const QAbstractButton*>(w)->text();
}
void setButtonText(QWidget* w, const QString& text) {
    static_cast<QAbstractButton*>(w)->setText(text);
}

QString groupTitle(const QWidget* w) {
    return static_cast<const QGroupBox*>(w)->title();
}
void setGroupTitle(QWidget* w, const QString& text) {
    static_cast<GroupBox*>(w)->SetTitle(text);
}

using Input = KindTraits::Input;

// kind, window class, maker, input, notifies, text, set text
constexpr KindTraits kKinds[] = {
    {Kind::PushButton, "Button", makeButton, Input::Control, false, buttonText, setButtonText},
    {Kind::DefPushButton, "Button", makeButton, Input::Control, false, buttonText, setButtonText},
    {Kind::CheckBox, "Button", makeCheckBox, Input::Control, false, buttonText, setButtonText},
    {Kind::Edit, "Edit", makeEdit, Input::Text, false, windowText<Edit>, setWindowText<Edit>},
    {Kind::Static, "Static", makeStatic, Input::DialogArea, true, windowText<Static>,
     setWindowText<Static>},
    {Kind::GroupBox, "Button", makeGroupBox, Input::DialogArea, false, groupTitle, setGroupTitle},
    {Kind::Icon, "Static", makeIcon, Input::DialogArea, false, nullptr, nullptr},
    {Kind::ListBox, "ListBox", makeListBox, Input::Control, false, nullptr, nullptr},
    {Kind::ListView, "SysListView32", makeListView, Input::Control, false, nullptr, nullptr},
};

constexpr bool oneEntryPerKindInOrder() {
    if (std::size(kKinds) != static_cast<std::size_t>(Kind::ListView) + 1)
        return false;
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].kind != static_cast<Kind>(i))
            return false;
    return true;
}
static_assert(oneEntryPerKindInOrder(), "kKinds is indexed by ui::Kind");

} // namespace

const KindTraits& kindTraits(Kind kind) {
    return kKinds[static_cast<std::size_t>(kind)];
}

} // namespace ui
