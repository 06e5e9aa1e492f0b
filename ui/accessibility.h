#pragma once
// What assistive technology (a screen reader) is told of a dialog's controls: their names, taken
// from the texts the template puts beside them, so that what is shown and what is read out stay
// one. Every dialog built from a template gets them the same way.
#include <QString>

class QPushButton;
class QWidget;

namespace ui {

class Dialog;

// Names every focusable control of `dialog` (buttons, check boxes, edits, lists), and keeps the
// names up to date as the texts they are made of change:
// - an edit or a list is named by its label: the static text just before it in the child order,
//   when that text ends with a colon; the label is made its buddy. Without a label, by its name in
//   the template (DialogTemplate::names), else by the caption of the group box it lies in;
// - a button or a check box by its own text;
// - a name that several controls of the dialog would share is followed by what tells them apart:
//   the name of the list that lies in the same group box (the list its buttons act on), else the
//   group box's caption ("添加 基本信息");
// - a control that lies in a group box is described by the group's caption, unless its name
//   holds it already.
// Nothing shown changes. Called once, when the dialog has made its controls.
void NameControls(Dialog& dialog);

// The name that a label's text gives: without the colon that ends it, and without the blanks
// that only space out Chinese characters ("口  令：" gives "口令").
QString NameFromLabel(const QString& labelText);

// A button's caption as spoken: the mnemonic's "&" left out ("&&" is one "&"), a mnemonic
// written after a Chinese caption in brackets, "人员总览(&O)", left out whole, and so is the "…"
// of a button that asks more before it acts.
QString SpokenCaption(QString caption);

// A push button of a window made without a template, named by its caption as spoken; Enter in
// the window's fields does not press it.
QPushButton* NamedButton(const QString& caption, QWidget* parent);

} // namespace ui
