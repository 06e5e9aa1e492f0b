#pragma once
// The rows a recordset holds, in its order, and how much of the table they cover.
//
// A row is one block of an arena: for each column the end of its text (relative to the first
// text, the top bit set for NULL), then the texts, UTF-8, one after the other. The blocks never
// move, so a row costs little more than its texts. Rows fetched in parts are kept in the order of
// their rowid; `completeThrough` says up to which rowid they are every row of the table, and
// rows past it are those fetched by value, with the table's other rows between them not held.
#include "data/utf8_text.h"
#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <vector>

struct HeldRow {
    qint64 rowid = 0;
    const char* data = nullptr;
};

class HeldRows {
public:
    // Every row of the table is held.
    static constexpr qint64 kAllRows = std::numeric_limits<qint64>::max();
    static constexpr qint64 kNoRow = std::numeric_limits<qint64>::min();

    explicit HeldRows(size_t columns = 0) : m_columns(columns) {}
    HeldRows(HeldRows&&) = default;
    HeldRows& operator=(HeldRows&&) = default;

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const HeldRow& operator[](size_t i) const { return m_rows[i]; }
    const HeldRow& back() const { return m_rows.back(); }

    FieldBytes cell(const HeldRow& row, size_t column) const {
        std::uint32_t mark, begin = 0;
        std::memcpy(&mark, row.data + column * sizeof mark, sizeof mark);
        if (mark & kNullBit)
            return std::nullopt;
        if (column > 0) {
            std::memcpy(&begin, row.data + (column - 1) * sizeof begin, sizeof begin);
            begin &= ~kNullBit;
        }
        const char* text = row.data + m_columns * sizeof(std::uint32_t);
        return std::string_view(text + begin, mark - begin);
    }

    // Copies a row's cells into the arena; it is held once appended, inserted or merged.
    HeldRow store(qint64 rowid, std::span<const FieldBytes> cells);
    void append(const HeldRow& row) { m_rows.push_back(row); }
    void replace(size_t i, const HeldRow& row) { m_rows[i] = row; }
    void erase(size_t i) { m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i)); }

    // For rows in rowid order: the index of the first row whose rowid is above `rowid`, whether
    // a row is held, and the rows fetched (in rowid order, none held yet) put in their places.
    size_t firstAfter(qint64 rowid) const;
    bool holds(qint64 rowid) const;
    void merge(std::vector<HeldRow> fetched);

    qint64 completeThrough() const { return m_completeThrough; }
    bool complete() const { return m_completeThrough == kAllRows; }
    void setCompleteThrough(qint64 rowid) { m_completeThrough = rowid; }

private:
    static constexpr std::uint32_t kNullBit = 0x80000000u;
    char* allocate(size_t size);

    size_t m_columns = 0;
    std::vector<HeldRow> m_rows;
    qint64 m_completeThrough = kAllRows;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
};
