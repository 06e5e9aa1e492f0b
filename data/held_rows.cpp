#include "data/held_rows.h"
#include <algorithm>

namespace {
constexpr size_t kArenaBlock = size_t{1} << 20;
} // namespace

char* HeldRows::allocate(size_t size) {
    if (size > m_left) {
        // A row larger than a block gets a block of its own; the current block stays in use.
        if (size > kArenaBlock / 4) {
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
            return m_blocks.back().get();
        }
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(kArenaBlock));
        m_next = m_blocks.back().get();
        m_left = kArenaBlock;
    }
    char* p = m_next;
    m_next += size;
    m_left -= size;
    return p;
}

HeldRow HeldRows::store(qint64 rowid, std::span<const FieldBytes> cells) {
    size_t total = cells.size() * sizeof(std::uint32_t);
    for (const FieldBytes& cell : cells)
        total += cell ? cell->size() : 0;
    char* data = allocate(total);
    char* text = data + cells.size() * sizeof(std::uint32_t);
    std::uint32_t end = 0;
    for (size_t c = 0; c < cells.size(); ++c) {
        const FieldBytes& cell = cells[c];
        if (cell && !cell->empty())
            std::memcpy(text + end, cell->data(), cell->size());
        end += cell ? static_cast<std::uint32_t>(cell->size()) : 0;
        const std::uint32_t mark = end | (cell ? 0 : kNullBit);
        std::memcpy(data + c * sizeof(std::uint32_t), &mark, sizeof mark);
    }
    return {rowid, data};
}

size_t HeldRows::firstAfter(qint64 rowid) const {
    const auto it = std::upper_bound(m_rows.begin(), m_rows.end(), rowid,
                                     [](qint64 r, const HeldRow& row) { return r < row.rowid; });
    return static_cast<size_t>(it - m_rows.begin());
}

bool HeldRows::holds(qint64 rowid) const {
    const size_t i = firstAfter(rowid);
    return i > 0 && m_rows[i - 1].rowid == rowid;
}

void HeldRows::merge(std::vector<HeldRow> fetched) {
    if (fetched.empty())
        return;
    // Only the rows held after the first one fetched move: a block read on past the rows held
    // whole meets just the few rows read by value beyond it.
    const size_t from = firstAfter(fetched.front().rowid);
    const auto middle = static_cast<std::ptrdiff_t>(m_rows.size());
    m_rows.insert(m_rows.end(), fetched.begin(), fetched.end());
    std::inplace_merge(m_rows.begin() + static_cast<std::ptrdiff_t>(from), m_rows.begin() + middle,
                       m_rows.end(),
                       [](const HeldRow& a, const HeldRow& b) { return a.rowid < b.rowid; });
}
