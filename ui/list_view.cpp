#include "ui/list_view.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <algorithm>
#include <utility>

namespace ui {

namespace {

// A scroll bar that keeps its last look while nothing about it changes. A list view repaints its
// scroll bars after every change of its rows, and some styles take long to draw one (a horizontal
// bar in the Fusion style costs more than the rows of a full list); the same picture is then
// copied instead. Hovered, pressed or animated bars are drawn by the style as always.
class CachedScrollBar : public QScrollBar {
public:
    CachedScrollBar(Qt::Orientation orientation, QWidget* parent)
        : QScrollBar(orientation, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QStyleOptionSlider option;
        initStyleOption(&option);
        option.subControls = QStyle::SC_All;
        option.activeSubControls = QStyle::SC_None;
        if (underMouse() || isSliderDown() ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
            QScrollBar::paintEvent(event);
            return;
        }
        const qreal ratio = devicePixelRatioF();
        // Everything the style draws from: the option's fields, the palette and the style.
        const QString key =
            QStringLiteral("tandemry-scrollbar-%1-%2-%3-%4-%5-%6-%7-%8-%9")
                .arg(style()->name() + QLatin1Char('@') +
                     QString::number(reinterpret_cast<quintptr>(style())))
                .arg(option.orientation)
                .arg(QStringLiteral("%1x%2@%3").arg(width()).arg(height()).arg(ratio))
                .arg(QStringLiteral("%1:%2").arg(option.minimum).arg(option.maximum))
                .arg(QStringLiteral("%1:%2:%3:%4")
                         .arg(option.sliderPosition)
                         .arg(option.sliderValue)
                         .arg(option.pageStep)
                         .arg(option.singleStep))
                .arg(static_cast<int>(option.state))
                .arg(option.direction)
                .arg(option.palette.cacheKey())
                .arg(option.upsideDown);
        QPixmap picture;
        if (!QPixmapCache::find(key, &picture)) {
            picture = QPixmap(size() * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
            painter.end();
            QPixmapCache::insert(key, picture);
        }
        QPainter(this).drawPixmap(0, 0, picture);
    }
};

} // namespace

ListView::ListView(QWidget* parent) : QTreeWidget(parent) {
    setHorizontalScrollBar(new CachedScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new CachedScrollBar(Qt::Vertical, this));
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false); // the rows keep their own order; headers do not sort
    header()->setSectionsClickable(false);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setMinimumSectionSize(0);
}

ListView::~ListView() {
    qDeleteAll(m_pending);
}

namespace {
// Where a row keeps the text of hidden column c: in its item, under this role plus c.
constexpr int kHiddenTextRole = Qt::UserRole + 1;
} // namespace

int ListView::viewColumn(int col) const {
    const int count = ColumnCount();
    if (col < count)
        return m_columns[static_cast<size_t>(col)].view;
    // Past the columns, as the view would keep it past its own.
    return columnCount() + (col - count);
}

QString ListView::cellText(const QTreeWidgetItem* item, int col) const {
    if (col < 0)
        return QString();
    const int view = viewColumn(col);
    return view >= 0 ? item->text(view) : item->data(0, kHiddenTextRole + col).toString();
}

void ListView::setCellText(QTreeWidgetItem* item, int col, const QString& text) {
    const int view = viewColumn(col);
    if (view >= 0)
        item->setText(view, text);
    else
        item->setData(0, kHiddenTextRole + col, text);
}

QString ListView::ColumnHeading(int col) const {
    return col >= 0 && col < ColumnCount() ? m_columns[static_cast<size_t>(col)].heading
                                           : QString();
}

int ListView::ColumnWidth(int col) const {
    if (col < 0 || col >= ColumnCount())
        return 0;
    const Column& c = m_columns[static_cast<size_t>(col)];
    return c.view < 0 ? 0 : columnWidth(c.view);
}

int ListView::InsertColumn(int col, const QString& heading, int widthPx) {
    flushPending();
    const int count = ColumnCount();
    if (col < 0)
        return -1;
    col = std::min(col, count);
    // Rows move their texts one column to the right, as the headings do: their texts are taken
    // before the columns change and given back after.
    std::vector<QStringList> rows;
    if (col < count) {
        for (int r = 0; r < topLevelItemCount(); ++r) {
            QTreeWidgetItem* item = topLevelItem(r);
            QStringList texts;
            for (int c = 0; c < count; ++c)
                texts << cellText(item, c);
            texts.insert(col, QString());
            rows.push_back(texts);
        }
    }
    // The shown columns keep the widths they have now (the user may have dragged them).
    for (Column& c : m_columns)
        if (c.view >= 0)
            c.width = columnWidth(c.view);
    m_columns.insert(m_columns.begin() + col, Column{heading, std::max(widthPx, 0), -1});
    int shown = 0;
    for (Column& c : m_columns)
        c.view = c.width > 0 ? shown++ : -1;
    const int firstChanged = m_columns[static_cast<size_t>(col)].view >= 0
                                 ? m_columns[static_cast<size_t>(col)].view
                                 : shown; // a hidden column changes no shown one
    setColumnCount(shown);
    for (const Column& c : m_columns) {
        if (c.view < firstChanged)
            continue;
        headerItem()->setText(c.view, c.heading);
        headerItem()->setTextAlignment(c.view, Qt::AlignLeft | Qt::AlignVCenter);
        setColumnWidth(c.view, c.width);
    }
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        QTreeWidgetItem* item = topLevelItem(r);
        for (int c = 0; c <= count; ++c)
            setCellText(item, c, rows[static_cast<size_t>(r)].at(c));
    }
    return col;
}

int ListView::sortedPosition(const QString& text) const {
    int lo = 0, hi = topLevelItemCount();
    // Fills mostly arrive in order: try the end first.
    if (hi == 0 || QString::compare(cellText(topLevelItem(hi - 1), 0), text) <= 0)
        return hi;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (QString::compare(cellText(topLevelItem(mid), 0), text) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int ListView::InsertItem(const QString& col0) {
    auto* item = new QTreeWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    setCellText(item, 0, col0);
    if (m_batching && topLevelItemCount() == 0) {
        // Held back in their order: the same row as in the view, after rows with an equal text.
        const auto at = std::upper_bound(m_pending.begin(), m_pending.end(), col0,
                                         [this](const QString& text, const QTreeWidgetItem* held) {
                                             return QString::compare(text, cellText(held, 0)) < 0;
                                         });
        const auto row = static_cast<int>(at - m_pending.begin());
        m_pending.insert(at, item);
        return row;
    }
    flushPending();
    const int row = sortedPosition(col0);
    insertTopLevelItem(row, item);
    return row;
}

QTreeWidgetItem* ListView::rowItem(int row) const {
    const int shown = topLevelItemCount();
    if (row < shown)
        return topLevelItem(row);
    const auto held = static_cast<size_t>(row - shown);
    return held < m_pending.size() ? m_pending[held] : nullptr;
}

void ListView::flushPending() {
    if (m_pending.empty())
        return;
    // One by one at the end, with their texts already set: each insert is cheap there, and the
    // model still tells of every row as it arrives.
    const std::vector<QTreeWidgetItem*> items = std::exchange(m_pending, {});
    for (QTreeWidgetItem* item : items)
        addTopLevelItem(item);
}

void ListView::SetItemText(int row, int col, const QString& text) {
    if (col == 0)
        flushPending(); // the row may have to move
    QTreeWidgetItem* item = rowItem(row);
    if (!item || col < 0)
        return;
    setCellText(item, col, text);
    if (col != 0)
        return;
    const int n = topLevelItemCount();
    const bool inOrder =
        (row == 0 || QString::compare(cellText(topLevelItem(row - 1), 0), text) <= 0) &&
        (row == n - 1 || QString::compare(text, cellText(topLevelItem(row + 1), 0)) <= 0);
    if (inOrder)
        return;
    const bool selected = item->isSelected();
    const bool current = currentItem() == item;
    takeTopLevelItem(row);
    insertTopLevelItem(sortedPosition(text), item);
    item->setSelected(selected);
    if (current)
        selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::NoUpdate);
}

QString ListView::GetItemText(int row, int col) const {
    const QTreeWidgetItem* item = rowItem(row);
    return item ? cellText(item, col) : QString();
}

void ListView::DeleteAllItems() {
    qDeleteAll(m_pending);
    m_pending.clear();
    // The rows are taken out rather than the model reset: the header and the scroll bars then
    // repaint only when the rows that follow change them, and an empty list is left untouched.
    if (topLevelItemCount() > 0)
        qDeleteAll(invisibleRootItem()->takeChildren());
    // The rows that follow are shown from the first; the columns stay scrolled as they were.
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

int ListView::GetFirstSelectedItem() const {
    // Rows held back are never selected.
    int first = -1;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        if (first < 0 || index.row() < first)
            first = index.row();
    return first;
}

bool ListView::IsItemSelected(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item && item->isSelected();
}

void ListView::SetItemSelectedFocused(int row) {
    flushPending();
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item)
        return;
    selectionModel()->setCurrentIndex(indexFromItem(item),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void ListView::EnsureVisible(int row) {
    flushPending();
    if (QTreeWidgetItem* item = topLevelItem(row))
        scrollToItem(item);
}

void ListView::SetRedraw(bool redraw) {
    m_batching = !redraw;
    if (redraw) {
        flushPending();
        // Laid out now, so the scroll bars are set before anything paints, not during the paint
        // (which would paint them twice).
        executeDelayedItemsLayout();
    }
    // Only the rows stop painting: turning the whole view back on would repaint its header and
    // scroll bars as well, though nothing changed there.
    viewport()->setUpdatesEnabled(redraw);
    if (redraw)
        viewport()->update();
}

void ListView::SetFullRowSelect(bool on) {
    // Selection is by rows either way; the flag decides whether the focus frame spans the row.
    m_fullRowSelect = on;
    setAllColumnsShowFocus(on);
}

void ListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool extending = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    switch (event->button()) {
    case Qt::LeftButton:
        // A click on the empty part drops the selection, so the click's handler finds no row.
        if (!index.isValid() && !extending)
            clearSelection();
        QTreeWidget::mousePressEvent(event);
        m_pendingClick = Qt::LeftButton;
        break;
    case Qt::RightButton:
        if (!index.isValid())
            clearSelection();
        else if (!selectionModel()->isSelected(index))
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        else
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        m_pendingClick = Qt::RightButton;
        event->accept();
        break;
    default:
        QTreeWidget::mousePressEvent(event);
        break;
    }
}

void ListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton)
        QTreeWidget::mouseReleaseEvent(event);
    else
        event->accept();
    if (event->button() != m_pendingClick)
        return;
    m_pendingClick = Qt::NoButton;
    if (event->button() == Qt::LeftButton)
        emit nmClick();
    else
        emit nmRClick();
}

void ListView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key != Qt::Key_Space && key != Qt::Key_Delete) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    // The focused row alone is selected, as a click on it selects it.
    selectionModel()->setCurrentIndex(indexFromItem(item), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    emit nmClick();
    if (key == Qt::Key_Delete)
        emit nmDblClk();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double-click: no second click notification follows its release.
    m_pendingClick = Qt::NoButton;
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit nmDblClk();
    else if (event->button() == Qt::RightButton)
        emit nmRDblClk();
}

} // namespace ui
