#pragma once
// The overview table's cells. The style lays each cell's text out three times to draw it: for the
// size of the text's rectangle, for the elision, and for the drawing. A cell whose text fits on
// one line is drawn here from one layout, at the place and in the colour the style gives it; the
// style still draws the rest of the cell where it draws anything there. Any other cell (selected,
// with the focus, being edited, with a check box or an icon, a text of several lines or too long
// for its cell) is drawn by the style, as are all cells under a style whose way of drawing a cell's
// text is not this one.
#include <QStyledItemDelegate>

class OneLayoutDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // Whether cells under `style` are drawn here (Qt's Fusion and Windows styles, which draw an
    // item's text as Qt's common style does); otherwise the style draws them.
    static bool drawsTextFor(const QStyle* style);
};
