/*
 * Picks the engine for a notebook and supplies fallbacks that engines can share. The engine list
 * is included twice, first to declare each kind, then to fill the table openEngine searches. The
 * fallbacks build on the engine's own query() and each source's own fetch().
 */
#include "data/engine.h"

// The build lists each engine's file as TANDEMRY_ENGINE(<name>_engine).
#define TANDEMRY_ENGINE(name) extern const EngineKind name##_kind;
#include "engine_list.inc"
#undef TANDEMRY_ENGINE

namespace {
const EngineKind* const kEngines[] = {
#define TANDEMRY_ENGINE(name) &name##_kind,
#include "engine_list.inc"
#undef TANDEMRY_ENGINE
};
} // namespace

std::shared_ptr<DatabaseEngine> openEngine(const QString& notebook, DatabaseEngine::Access access,
                                           const DatabaseEngine::WaitHook& waitHook) {
    // Engines with takesAny unset are asked first, so a catch-all cannot claim another engine's
    // notebook, whatever the list's order.
    for (const bool last : {false, true})
        for (const EngineKind* kind : kEngines)
            if (kind->takesAny == last && kind->takes(notebook))
                return kind->open(notebook, access, waitHook);
    throw ComError(hr::CLOSED, QStringLiteral("No engine opens this notebook."));
}

void DatabaseEngine::queryCells(const QString& sql, const QStringList& values,
                                const CellSink& sink) {
    // One vector serves every row, so a sink must copy what it keeps.
    std::vector<Cell> row;
    query(sql, values, [&](std::span<const FieldBytes> cells) {
        row.resize(cells.size());
        for (size_t c = 0; c < cells.size(); ++c)
            row[c].text = cells[c];
        sink(row);
    });
}

std::vector<FetchOutcome>
fetchEachAlone(std::span<const std::pair<RowSource*, RowSource::Fetch>> fetches) {
    std::vector<FetchOutcome> outcomes(fetches.size());
    for (size_t i = 0; i < fetches.size(); ++i) {
        try {
            outcomes[i].made = fetches[i].first->fetch(fetches[i].second);
        } catch (const ComError& e) {
            // Only a ComError stays with its fetch; another exception ends the loop and discards
            // the outcomes gathered.
            outcomes[i].failure = e;
        }
    }
    return outcomes;
}

void raiseClosed() {
    throw ComError(hr::CLOSED,
                   QStringLiteral("Operation is not allowed when the object is closed."));
}
