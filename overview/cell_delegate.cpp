#include "overview/cell_delegate.h"
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

bool OneLayoutDelegate::drawsTextFor(const QStyle* style) {
    const QString name = style ? style->name() : QString();
    return name.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0;
}

void OneLayoutDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    constexpr QStyle::State kStyleDrawsText =
        QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
    constexpr QStyleOptionViewItem::ViewItemFeatures kStyleDrawsItem =
        QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    if (!drawsTextFor(style) || (opt.state & kStyleDrawsText) || (opt.features & kStyleDrawsItem) ||
        !opt.showDecorationSelected || opt.text.isEmpty() ||
        !(opt.features & QStyleOptionViewItem::HasDisplay)) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    // Laid out as the style lays it out, in the cell less a margin each side (a table shows a
    // selected cell's decoration selected too, and the style gives the text the whole cell).
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    QTextOption textOption;
    textOption.setWrapMode(opt.features & QStyleOptionViewItem::WrapText ? QTextOption::WordWrap
                                                                         : QTextOption::ManualWrap);
    textOption.setTextDirection(opt.direction);
    textOption.setAlignment(QStyle::visualAlignment(opt.direction, opt.displayAlignment));
    QTextLayout layout(opt.text, opt.font);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    line.setPosition(QPointF(0, 0));
    const bool oneLine = !layout.createLine().isValid();
    layout.endLayout();
    if (!oneLine || line.naturalTextWidth() > textRect.width()) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }

    // The cell without its text, by the style, where it draws anything there: a background of
    // the item or of an alternate row, or whatever it shows under the mouse.
    if (opt.backgroundBrush.style() != Qt::NoBrush ||
        (opt.features & QStyleOptionViewItem::Alternate) || (opt.state & QStyle::State_MouseOver)) {
        QStyleOptionViewItem bare = opt;
        bare.text.clear();
        bare.features &= ~QStyleOptionViewItem::HasDisplay;
        style->drawControl(QStyle::CE_ItemViewItem, &bare, painter, widget);
    }

    const int height = qRound(layout.boundingRect().height());
    const QPointF position(textRect.x(), textRect.y() + textRect.height() / 2 - height / 2);
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(group, QPalette::Text));
    line.draw(painter, position);
    painter->restore();
}
