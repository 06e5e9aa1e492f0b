/*
 * Gives a dialog's controls the names and descriptions that screen readers speak. NameControls
 * pairs each widget with its template entry, finds its label, group box and neighbouring list, and
 * stores these in a ControlNames object owned by the dialog. That object's refresh works out the
 * texts, once at the end of the setup and again whenever a label or group caption changes. Buttons
 * made outside a template get their name from NamedButton, which shares SpokenCaption with the
 * rest.
 */
#include "ui/accessibility.h"
#include "ui/control_kind.h"
#include "ui/dialog.h"
#include <QAbstractButton>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace ui {

namespace {

bool isCjk(QChar ch) {
    return ch.unicode() >= 0x2E80;
}

bool endsWithColon(const QString& text) {
    const QString t = text.trimmed();
    return t.endsWith(QChar(0xFF1A)) || t.endsWith(QLatin1Char(':'));
}

// A focusable control and what its name is made of.
struct Named {
    QWidget* widget = nullptr;
    Kind kind = Kind::Edit;
    Static* label = nullptr;     // the label beside it
    GroupBox* group = nullptr;   // the innermost group box it lies in
    QString templateName = {};   // its name in the template
    const Named* list = nullptr; // the list in the same group box, when it is not that list
};

// Keeps the names of one dialog's controls; a child of the dialog.
class ControlNames : public QObject {
public:
    explicit ControlNames(QObject* parent) : QObject(parent) {}

    // Held by pointer so that a Named keeps its address while the vector grows: the list members
    // and listOfGroup point into it.
    std::vector<std::unique_ptr<Named>> controls;

    QString bareName(const Named& c) const {
        // These kinds have no caption of their own, so the label comes first, then the template's
        // name, then the group's caption. A label wins even if nothing is left of its text.
        if (c.kind == Kind::Edit || c.kind == Kind::ListBox || c.kind == Kind::ListView) {
            if (c.label)
                return NameFromLabel(c.label->GetWindowText());
            if (!c.templateName.isEmpty())
                return c.templateName;
            return c.group ? c.group->title().trimmed() : QString();
        }
        if (const auto* b = qobject_cast<const QAbstractButton*>(c.widget))
            return SpokenCaption(b->text()).trimmed();
        return QString();
    }

    // Works in two passes, since whether a name is unique is known only after every bare name has
    // been counted.
    void refresh() const {
        std::vector<QString> names;
        std::map<QString, int> uses;
        for (const auto& c : controls) {
            names.push_back(bareName(*c));
            ++uses[names.back()];
        }
        for (size_t i = 0; i < controls.size(); ++i) {
            const Named& c = *controls[i];
            QString name = names[i];
            // A name used twice is told apart by the list in its group, or else by the group's
            // caption: two "Add" buttons beside the lists "Users" and "Roles" become "Add Users"
            // and "Add Roles".
            if (uses[name] > 1) {
                const QString apart = c.list    ? bareName(*c.list)
                                      : c.group ? c.group->title().trimmed()
                                                : QString();
                if (!apart.isEmpty())
                    name += QLatin1Char(' ') + apart;
            }
            // The group's caption becomes the description unless the name already contains it, so
            // that it is not spoken twice.
            const QString groupCaption = c.group ? c.group->title().trimmed() : QString();
            const QString description =
                groupCaption.isEmpty() || name.contains(groupCaption) ? QString() : groupCaption;
            // Each change is told to assistive technology by the widget itself.
            if (c.widget->accessibleName() != name)
                c.widget->setAccessibleName(name);
            if (c.widget->accessibleDescription() != description)
                c.widget->setAccessibleDescription(description);
        }
    }
};

} // namespace

QString NameFromLabel(const QString& labelText) {
    QString text = labelText.trimmed();
    // Trimmed again on each round, because the colon test ignores trailing spaces and chopped(1)
    // would otherwise take a space instead of the colon.
    while (endsWithColon(text))
        text = text.trimmed().chopped(1);
    text = text.simplified();
    QString name;
    // Drops the spaces that pad a CJK label for width: "名 称：" gives "名称", while "User name:" keeps
    // its space. simplified() has left single spaces, so looking at the direct neighbours is
    // enough.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char(' ') && i > 0 && i + 1 < text.size() && isCjk(text[i - 1]) &&
            isCjk(text[i + 1]))
            continue;
        name += text[i];
    }
    return name;
}

void NameControls(Dialog& dialog) {
    const DialogTemplate& t = dialog.dialogTemplate();
    const std::vector<QWidget*> order = dialog.childOrder();
    // Widgets and template entries are matched by index alone below; with differing counts no
    // control is named.
    if (order.size() != t.controls.size())
        return;
    auto* names = new ControlNames(&dialog);

    // The group boxes, innermost first where they nest.
    std::vector<std::pair<QRect, GroupBox*>> groups;
    for (size_t i = 0; i < order.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        if (c.kind == Kind::GroupBox)
            if (auto* g = qobject_cast<GroupBox*>(order[i]))
                groups.emplace_back(QRect(c.x, c.y, c.cx, c.cy), g);
    }
    // Sorting by area puts a box of 80 by 40 (3200) before the one of 200 by 100 (20000) around
    // it, so the search below can stop at the first box that contains a control.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return qint64(a.first.width()) * a.first.height() <
               qint64(b.first.width()) * b.first.height();
    });

    std::map<GroupBox*, const Named*> listOfGroup;
    for (size_t i = 0; i < order.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        if (kindTraits(c.kind).input == KindTraits::Input::DialogArea)
            continue;
        auto named = std::make_unique<Named>(Named{.widget = order[i], .kind = c.kind});
        // Only a static directly before the control in the template counts as its label, and only
        // if it ends with a colon; other text there is left alone.
        if (c.kind == Kind::Edit || c.kind == Kind::ListBox || c.kind == Kind::ListView) {
            auto* label = i > 0 && t.controls[i - 1].kind == Kind::Static
                              ? qobject_cast<Static*>(order[i - 1])
                              : nullptr;
            if (label && endsWithColon(label->GetWindowText())) {
                named->label = label;
                label->setBuddy(order[i]);
            }
        }
        // IDC_STATIC is shared by many controls and so identifies none.
        for (const ControlName& n : t.names)
            if (n.id == c.id && c.id != IDC_STATIC)
                named->templateName = QString::fromUtf8(n.name);
        const QRect rect(c.x, c.y, c.cx, c.cy);
        for (const auto& [groupRect, group] : groups) {
            if (groupRect.contains(rect)) {
                named->group = group;
                break;
            }
        }
        // emplace keeps the first list of a group; a second list there is told apart by the first
        // one's name.
        if ((c.kind == Kind::ListView || c.kind == Kind::ListBox) && named->group)
            listOfGroup.emplace(named->group, named.get());
        names->controls.push_back(std::move(named));
    }
    for (const auto& c : names->controls) {
        const auto list = listOfGroup.find(c->group);
        if (list != listOfGroup.end() && list->second != c.get())
            c->list = list->second;
    }

    // The names follow the labels and captions they are made of.
    for (const auto& c : names->controls)
        if (c->label)
            QObject::connect(c->label, &Static::textSet, names, [names] { names->refresh(); });
    for (const auto& [rect, group] : groups)
        QObject::connect(group, &GroupBox::titleSet, names, [names] { names->refresh(); });
    names->refresh();
}

QString SpokenCaption(QString text) {
    // Removes a mnemonic appended in brackets, with its ellipsis: "打开(&O)…" becomes "打开". The loop
    // below handles inline ones: "&Open" becomes "Open", and "A && B" becomes "A & B".
    static const QRegularExpression bracketed(QStringLiteral(R"(\(&[^&]\)…?$)"));
    text.remove(bracketed);
    if (text.endsWith(QChar(0x2026)))
        text.chop(1);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

QPushButton* NamedButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    // Inside a QDialog a push button is autoDefault from the start and could be pressed by Enter.
    button->setAutoDefault(false);
    button->setAccessibleName(SpokenCaption(caption));
    return button;
}

} // namespace ui
