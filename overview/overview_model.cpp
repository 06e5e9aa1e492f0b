/*
 * Serves the scored persons to Qt's views as a flat, read-only table and puts a sorting and
 * filtering proxy over it. The rows are fixed at construction, so row numbers, pointers to texts
 * and cached name keys stay valid as long as the model does. The proxy doesn't go through data():
 * it reads numbers, name keys and persons straight from the source model by source row.
 */
#include "overview/overview_model.h"
#include "evaluation/person_query.h"
#include <QCollator>
#include <QLocale>

namespace {
// Chinese order is the pinyin of the characters in the collation of the Chinese locale.
QCollator chineseCollator() {
    // Numeric mode compares runs of digits by value, so a name ending in 2 comes before one ending
    // in 10.
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    collator.setNumericMode(true);
    return collator;
}
} // namespace

OverviewModel::OverviewModel(PersonOverview overview, const QStringList& listNames, QObject* parent)
    : QAbstractTableModel(parent), m_overview(std::move(overview)) {
    const QString rows = QStringLiteral("总行数"), total = QStringLiteral("总评分");
    // The order must match the Column enum, which indexes this list. A missing list name gives an
    // empty string, leaving just the suffix in the heading.
    m_headings = {
        QStringLiteral("编号"),    QStringLiteral("姓名/名称"), QStringLiteral("拼音首字母"),
        listNames.value(0) + rows, listNames.value(1) + rows,   listNames.value(1) + total,
        listNames.value(2) + rows, listNames.value(2) + total,  QStringLiteral("最终得分"),
        QStringLiteral("百分比"),  QStringLiteral("名次"),      QStringLiteral("说明")};
}

QString OverviewModel::text(int row, int column) const {
    const OverviewRow& r = personRow(row);
    switch (column) {
    case Number:
        return r.person.number;
    case Name:
        return r.person.name;
    case Initials:
        return r.person.initials;
    // The two totals are printed from their 64-bit integers rather than through number(), whose
    // double can't hold every integer beyond 2^53.
    case StrengthTotal:
        return QString::number(r.person.nF1);
    case WeaknessTotal:
        return QString::number(r.person.nF2);
    case FinalScore:
        return r.result.score ? ScoreText(*r.result.score) : QString();
    case Percentage:
        return r.result.score ? PercentageText(*r.result.score) : QString();
    case Reason:
        return NoScoreText(r.result);
    // The row counts and the rank come through here. They are whole numbers, so the cast loses
    // nothing; a person without a rank gets an empty cell.
    default: {
        const std::optional<double> value = number(row, column);
        return value ? QString::number(static_cast<qint64>(*value)) : QString();
    }
    }
}

// The pointer leads into the model's own rows, so it must not outlive the model.
const QString* OverviewModel::personText(int row, int column) const {
    const PersonFigures& p = personRow(row).person;
    switch (column) {
    case Number:
        return &p.number;
    case Name:
        return &p.name;
    case Initials:
        return &p.initials;
    default:
        return nullptr;
    }
}

// The first call makes the keys for all rows in one pass, so that a sort compares ready keys
// instead of collating two names each time. Keys stand at their rows' indexes, and `row` must be a
// valid source row.
const QCollatorSortKey& OverviewModel::nameKey(int row) const {
    if (m_nameKeys.empty() && !m_overview.rows.empty()) {
        const QCollator collator = chineseCollator();
        m_nameKeys.reserve(m_overview.rows.size());
        for (const OverviewRow& r : m_overview.rows)
            m_nameKeys.push_back(collator.sortKey(r.person.name));
    }
    return m_nameKeys[static_cast<size_t>(row)];
}

int OverviewModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows; columnCount() follows the
    // same rule.
    return parent.isValid() ? 0 : static_cast<int>(m_overview.rows.size());
}

int OverviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant OverviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && isNumeric(index.column()))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant OverviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal &&
        (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return heading(section);
    // Vertical headers and the remaining roles fall back to Qt's defaults, which number the rows
    // from 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

OverviewSortModel::OverviewSortModel(OverviewModel* source, QObject* parent)
    : QSortFilterProxyModel(parent), m_source(source) {
    setSourceModel(source);
}

// An unchanged query returns early and spares a pass over all the rows.
void OverviewSortModel::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    invalidateRowsFilter();
}

bool OverviewSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const int column = left.column(), a = left.row(), b = right.row();
    // The sort calls this with the rows swapped for a descending order: `ascending` tells which
    // answer keeps a row without a number, and equal rows, where they belong either way.
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    int order = 0;
    if (OverviewModel::isNumeric(column)) {
        // Suppose one row has 5 and the other nothing. Ascending, the row with 5 must count as
        // less. Descending, Qt asks with the empty row on the left, so the answer has to be true
        // when the left side is empty; either way the empty row ends up last.
        const std::optional<double> x = m_source->number(a, column),
                                    y = m_source->number(b, column);
        // Without a number last, whichever way the column is sorted.
        if (x.has_value() != y.has_value())
            return ascending ? x.has_value() : !x.has_value();
        // Both have a number here or neither does. Equal numbers and two empty cells leave `order`
        // at 0 and go on to the tie rule.
        if (x && *x != *y)
            return *x < *y;
    } else if (column == OverviewModel::Name) {
        order = m_source->nameKey(a).compare(m_source->nameKey(b));
    } else {
        // The other text columns compare by character code, so a number text of "10" sorts before
        // "9".
        order = m_source->text(a, column).compare(m_source->text(b, column));
    }
    if (order != 0)
        return order < 0;
    // Equal rows in the person list's order, whichever way the column is sorted.
    return ascending ? a < b : a > b;
}

// The query is matched against number, name and initials together, whichever column is sorted.
bool OverviewSortModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    const PersonFigures& p = m_source->personRow(sourceRow).person;
    return PersonMatchesQuery(p.number, p.name, p.initials, m_query);
}
