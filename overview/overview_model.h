#pragma once
// The overview's rows as a table for Qt's views, and the order and query they are shown in.
#include "overview/person_overview.h"
#include <QAbstractTableModel>
#include <QCollatorSortKey>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <optional>
#include <vector>

class OverviewModel : public QAbstractTableModel {
public:
    enum Column {
        Number,
        Name,
        Initials,
        BasicInfoRows, // ${H2}
        StrengthRows,  // ${H3}
        StrengthTotal, // ${F1}
        WeaknessRows,  // ${H4}
        WeaknessTotal, // ${F2}
        FinalScore,
        Percentage,
        Rank,
        Reason, // why a person has no score
        ColumnCount
    };

    // `listNames`: the three lists' headings, as the workspace's groups show them.
    OverviewModel(PersonOverview overview, const QStringList& listNames, QObject* parent = nullptr);

    const PersonOverview& overview() const { return m_overview; }
    const OverviewRow& personRow(int row) const {
        return m_overview.rows[static_cast<size_t>(row)];
    }
    static bool isNumeric(int column) { return column >= BasicInfoRows && column <= Rank; }
    // The cell's number: nothing for a text column, or where there is no score (or rank).
    // Inline: the sort asks for it twice a comparison.
    std::optional<double> number(int row, int column) const;
    // The cell as shown.
    QString text(int row, int column) const;
    // The person's own text the cell shows (number, name, initials), without a copy; nullptr for
    // any other column.
    const QString* personText(int row, int column) const;
    QString heading(int column) const { return m_headings.value(column); }
    // The name's place in Chinese (pinyin) order, made on first use.
    const QCollatorSortKey& nameKey(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    PersonOverview m_overview;
    QStringList m_headings;
    mutable std::vector<QCollatorSortKey> m_nameKeys;
};

inline std::optional<double> OverviewModel::number(int row, int column) const {
    const OverviewRow& r = personRow(row);
    switch (column) {
    case BasicInfoRows:
        return r.person.nH2;
    case StrengthRows:
        return r.person.nH3;
    case StrengthTotal:
        return static_cast<double>(r.person.nF1);
    case WeaknessRows:
        return r.person.nH4;
    case WeaknessTotal:
        return static_cast<double>(r.person.nF2);
    case FinalScore:
        return r.result.score;
    case Percentage:
        if (r.result.score)
            return *r.result.score * 100;
        return std::nullopt;
    case Rank:
        if (r.rank > 0)
            return r.rank;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// The rows in the order a column's header asks for (numbers as numbers, names in pinyin order,
// cells without a number last either way, ties in the person list's order), and those the query
// finds.
class OverviewSortModel : public QSortFilterProxyModel {
public:
    explicit OverviewSortModel(OverviewModel* source, QObject* parent = nullptr);
    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    // The source row shown at `row`.
    int personRowAt(int row) const { return mapToSource(index(row, 0)).row(); }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    OverviewModel* m_source;
    QString m_query;
};
