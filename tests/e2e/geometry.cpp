// tandemry-e2e-geometry DIALOG_ID: prints where the controls of a dialog lie, so that the
// end-to-end tests click what a person would click without hard-coding screen positions. The dialog
// is built from its template by the dialog layer, as the program builds it. Output, in pixels of
// the dialog's client area:
//   ID X Y W H          one line per control with an id
//   row ID TOP HEIGHT   per list view: the top of its first row relative to the list view, and the
//                       height of a row (header and frame depend on the style and font in use)
#include "res/resources.h"
#include "ui/dialog.h"
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tandemry-e2e-geometry DIALOG_ID\n");
        return 2;
    }
    const ui::DialogTemplate* t = nullptr;
    try {
        t = &res::dialog(std::atoi(argv[1]));
    } catch (const std::out_of_range& e) {
        std::fprintf(stderr, "tandemry-e2e-geometry: %s\n", e.what());
        return 2;
    }
    ui::Dialog dialog(*t);
    for (const ui::ControlTemplate& c : t->controls) {
        if (c.id == ui::IDC_STATIC)
            continue;
        const QRect r = dialog.ItemRect(c.id);
        std::printf("%d %d %d %d %d\n", c.id, r.x(), r.y(), r.width(), r.height());
    }
    // One row in each list view, laid out as the dialog shows it, gives the row positions.
    dialog.show();
    for (const ui::ControlTemplate& c : t->controls) {
        ui::ListView* list = c.kind == ui::Kind::ListView ? dialog.listView(c.id) : nullptr;
        if (!list)
            continue;
        list->InsertColumn(0, QStringLiteral("序号"), 40);
        list->InsertItem(QStringLiteral("01"));
    }
    QApplication::processEvents();
    for (const ui::ControlTemplate& c : t->controls) {
        ui::ListView* list = c.kind == ui::Kind::ListView ? dialog.listView(c.id) : nullptr;
        if (!list)
            continue;
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        const QPoint top = list->viewport()->mapTo(list, row.topLeft());
        std::printf("row %d %d %d\n", c.id, top.y(), row.height());
    }
    return 0;
}
