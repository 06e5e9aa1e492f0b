#pragma once
// Dialog templates: what a dialog is made of, as plain data. A template gives the dialog's size in
// dialog units, its font and frame, and every control in child order (which is also the tab order).
#include <QFont>
#include <QIcon>
#include <QRect>
#include <QSize>
#include <functional>
#include <span>

namespace ui {

// What a dialog makes of each kind: the table in ui/control_kind.cpp, in this order.
enum class Kind {
    PushButton,
    DefPushButton,
    CheckBox,
    Edit,
    Static,
    GroupBox,
    Icon,
    ListBox,
    ListView
};

// Control style flags; combine with |.
enum Style : unsigned {
    Hidden = 1,
    Disabled = 2,
    Flat = 4,
    StaticEdge = 8,
    ClientEdge = 16,
    Border = 32,
    Password = 64,
    MultiLine = 128,
    AutoHScroll = 256,
    Center = 512,
    TabStop = 1024,
    VScroll = 2048,
    HScroll = 4096,
    Notify = 8192,
    NoIntegralHeight = 16384,
    NoPrefix = 32768,
    // list view: report view with ascending sort by column 0, several rows selectable
    Report = 65536,
    SortAscending = 131072,
    // static: a result whose every change assistive technology is told of (ui/accessibility.h)
    Live = 262144
};

// id -1 for controls without an id. Icon controls: text = the icon's resource name ("130").
struct ControlTemplate {
    int id;
    Kind kind;
    const char* text;
    int x, y, cx, cy;
    unsigned style;
};

// The spoken name of a focusable control that no label beside it names (ui/accessibility.h).
struct ControlName {
    int id;
    const char* name;
};

struct DialogTemplate {
    int id;
    int cx, cy;
    const char* font;
    int pointSize;
    const char* caption;
    bool systemMenu;
    bool taskbar;
    bool modalFrame;
    std::span<const ControlTemplate> controls;
    // Names for the focusable controls that have no label beside them and lie in no group box.
    std::span<const ControlName> names = {};
};

inline constexpr int IDC_STATIC = -1;
// The OK and Cancel buttons: their ids are also the commands they give.
inline constexpr int IDOK = 1, IDCANCEL = 2;

// Dialog units to pixels, as the dialog manager computes them from the font's base units.
struct DialogUnits {
    int baseX; // average character width in pixels
    int baseY; // character height in pixels

    int x(int du) const { return (du * baseX + 2) / 4; }
    int y(int du) const { return (du * baseY + 4) / 8; }
    // Each edge is converted on its own, so adjacent controls stay adjacent.
    QRect rect(int left, int top, int width, int height) const {
        const int l = x(left), t = y(top);
        return QRect(l, t, x(left + width) - l, y(top + height) - t);
    }
    QSize size(int width, int height) const { return QSize(x(width), y(height)); }
};

// The font a template names, mapped to a font of this system, with its pixel height fixed.
QFont templateFont(const DialogTemplate& t);
DialogUnits dialogUnits(const DialogTemplate& t);
// The client size of the dialog in pixels.
QSize clientSize(const DialogTemplate& t);
// A control's rectangle in client pixels.
QRect controlRect(const DialogTemplate& t, const ControlTemplate& c);

// Icons that templates name by resource name ("130"). The resource library registers a maker for
// each; an icon is made when a dialog needs it (which needs the application object).
void registerIcon(const QString& name, std::function<QIcon()> make);
QIcon iconResource(const QString& name);

} // namespace ui
