/*
 * Gathers the scripted answers, the hooks and the records of what was asked for in one struct,
 * reached through a single accessor.
 */
#pragma once
// The seams' shared state, for the ui library's own sources.
#include "ui/testing.h"
#include <deque>

namespace ui::testing::detail {

struct State {
    bool enabled = false;
    std::deque<int> answers;
    std::deque<std::optional<QString>> passwords;
    std::vector<BoxRecord> boxes;
    std::function<void()> boxHook;
    std::deque<QString> fileNames;
    std::deque<std::function<void(QFileDialog&)>> fileDialogHooks;
    std::vector<SaveDialogRecord> saveDialogs;
    QStringList openedUrls;
    QStringList openedFiles;
    int terminations = 0;
    // Empty while no time is fixed; even a null QDateTime stored here counts as a value.
    std::optional<QDateTime> fixedTime;
    std::deque<std::function<void(Dialog&)>> modalHooks;
};

State& state();

} // namespace ui::testing::detail
