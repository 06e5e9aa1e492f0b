#pragma once
// What a dialog does with each kind of control a template can hold, in one table indexed by
// ui::Kind: how the widget is made, how it takes the focus and the mouse, how its text is read
// and written, and the window class the platform's dialogs know it by.
#include "ui/template.h"
#include <QString>

class QWidget;

namespace ui {

class Dialog;

struct KindTraits {
    enum class Input {
        // Part of the dialog's own area: takes no focus, and clicks, double-clicks and moves over
        // it reach the dialog.
        DialogArea,
        // Takes the focus (by Tab when its style says TabStop) and keeps its own text cursor and
        // context menu.
        Text,
        // Takes the focus (by Tab when its style says TabStop), keeps an arrow cursor whatever
        // the dialog's cursor is, and has no context menu of the dialog's.
        Control
    };

    Kind kind;
    // The platform's window class: group boxes and check boxes are buttons there too, and icons
    // statics.
    const char* windowClass;
    // Makes the widget as a child of the dialog, set up from the template's text and style and
    // wired to the dialog's commands and message map.
    QWidget* (*create)(Dialog& dialog, const DialogTemplate& t, const ControlTemplate& c);
    Input input;
    // A control of the dialog's area given the Notify style keeps the mouse for itself.
    bool notifies;
    // The text that GetDlgItemText, SetDlgItemText and the data exchange read and write;
    // nullptr for a control without one.
    QString (*text)(const QWidget* w);
    void (*setText)(QWidget* w, const QString& text);
};

const KindTraits& kindTraits(Kind kind);

} // namespace ui
