#include "ui/controls.h"
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <qdrawutil.h>

namespace ui {

// ---- Edit ----------------------------------------------------------------------------------

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
    // textEdited covers user changes only; code sets go through SetWindowText. Listening to
    // textChanged as well would report a code set twice.
    connect(this, &QLineEdit::textEdited, this, &Edit::changed);
}

void Edit::SetWindowText(const QString& text) {
    setText(text);
    emit changed();
}

void Edit::SetEdges(unsigned style) {
    m_sunkenWidth = (style & ClientEdge) ? 2 : (style & StaticEdge) ? 1 : 0;
    m_border = (style & Border) != 0;
    const int width = m_sunkenWidth + (m_border ? 1 : 0);
    if (width == 0)
        return;
    setFrame(false);
    setTextMargins(width, width, width, width);
}

void Edit::paintEvent(QPaintEvent* event) {
    if (m_sunkenWidth == 0 && !m_border) {
        QLineEdit::paintEvent(event);
        return;
    }
    {
        // Without its frame the style leaves a ring at the edge unpainted; the edges go there.
        QPainter p(this);
        p.fillRect(rect(), palette().brush(QPalette::Base));
    }
    QLineEdit::paintEvent(event);
    QPainter p(this);
    QRect r = rect();
    if (m_sunkenWidth > 0) {
        qDrawShadePanel(&p, r, palette(), true, m_sunkenWidth);
        r.adjust(m_sunkenWidth, m_sunkenWidth, -m_sunkenWidth, -m_sunkenWidth);
    }
    if (m_border)
        qDrawPlainRect(&p, r, palette().color(QPalette::WindowText));
}

// ---- Static --------------------------------------------------------------------------------

Static::Static(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setIndent(0); // a framed QLabel would otherwise indent its text by half an "x"
    setMargin(0);
}

void Static::resizeEvent(QResizeEvent* event) {
    // Text wraps onto the lines the static has room for; a one-line static is cut at its right
    // edge instead, which keeps the start of a label that is a little too long readable.
    setWordWrap(height() >= 2 * fontMetrics().height());
    QLabel::resizeEvent(event);
}

void Static::SetWindowText(const QString& text) {
    const bool changed = text != m_text;
    m_text = text;
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A live static's name is its text, set before the text: the name's change is told once (a
    // label without a name of its own would tell its text's change only while it has one).
    if (m_live && changed)
        setAccessibleName(shown);
    setText(shown);
    if (changed)
        emit textSet();
}

void Static::SetLive(bool live) {
    m_live = live;
    if (live)
        setAccessibleName(text());
}

// ---- GroupBox ------------------------------------------------------------------------------

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void GroupBox::SetTitle(const QString& text) {
    if (text == title())
        return;
    setTitle(text);
    emit titleSet();
}

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics metrics = fontMetrics();
    const QRect r = rect();
    const int top = metrics.height() / 2;
    // Etched frame: a dark line with a light one beside it.
    const QRect frame(r.left(), top, r.width() - 1, r.height() - top - 1);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    if (title().isEmpty())
        return;
    const int indent = metrics.averageCharWidth() + 2;
    const QString shown = metrics.elidedText(title(), Qt::ElideRight, r.width() - 2 * indent);
    const QRect textRect(indent, 0, metrics.horizontalAdvance(shown) + 4, metrics.height());
    p.fillRect(textRect, palette().color(QPalette::Window));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(textRect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
               shown);
}

// ---- ListBox -------------------------------------------------------------------------------

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QListWidget::itemSelectionChanged, this, &ListBox::onSelectionChanged);
}

int ListBox::AddString(const QString& line) {
    addItem(line);
    return count() - 1;
}

void ListBox::SetItemDataText(int index, const QString& data) {
    if (QListWidgetItem* it = item(index))
        it->setData(Qt::UserRole, data);
}

QString ListBox::GetItemDataText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->data(Qt::UserRole).toString() : QString();
}

QString ListBox::GetText(int index) const {
    const QListWidgetItem* it = item(index);
    return it ? it->text() : QString();
}

void ListBox::ResetContent() {
    const QScopedValueRollback guard(m_fromCode, true);
    clear();
    m_lastSel = -1;
}

int ListBox::GetCurSel() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

void ListBox::SetCurSel(int index) {
    const QScopedValueRollback guard(m_fromCode, true);
    if (index < 0 || index >= count()) {
        clearSelection();
        setCurrentRow(-1);
    } else {
        setCurrentRow(index);
    }
    m_lastSel = GetCurSel();
}

void ListBox::SetHorizontalExtent(int px) {
    // The view scrolls horizontally as far as its widest line needs; the extent is kept for
    // callers that read it back.
    m_extent = px;
}

void ListBox::onSelectionChanged() {
    const int now = GetCurSel();
    if (m_fromCode || now == m_lastSel) {
        m_lastSel = now;
        return;
    }
    m_lastSel = now;
    emit selChange();
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key != Qt::Key_Space && key != Qt::Key_Delete) ||
        (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QListWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    const int line = currentRow();
    if (line < 0)
        return;
    {
        const QScopedValueRollback guard(m_fromCode, true);
        setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
        m_lastSel = GetCurSel();
    }
    emit selChange();
    if (key == Qt::Key_Delete)
        emit dblClk();
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && itemAt(event->position().toPoint()))
        emit dblClk();
}

} // namespace ui
