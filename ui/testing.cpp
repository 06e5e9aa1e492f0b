#include "ui/testing.h"
#include "ui/testing_state.h"

namespace ui::testing {

namespace detail {
State& state() {
    static State s;
    return s;
}
} // namespace detail

using detail::state;

void enable() {
    state().enabled = true;
}
bool enabled() {
    return state().enabled;
}

void setNextAnswer(int answer) {
    state().answers.push_back(answer);
}
void setNextPassword(std::optional<QString> password) {
    state().passwords.push_back(std::move(password));
}
const std::vector<BoxRecord>& boxes() {
    return state().boxes;
}
void clearBoxes() {
    state().boxes.clear();
}
void setBoxHook(std::function<void()> hook) {
    state().boxHook = std::move(hook);
}

void setNextFileName(const QString& path) {
    state().fileNames.push_back(path);
}
const std::vector<SaveDialogRecord>& saveDialogs() {
    return state().saveDialogs;
}
void onNextFileDialog(std::function<void(QFileDialog&)> hook) {
    state().fileDialogHooks.push_back(std::move(hook));
}

const QStringList& openedUrls() {
    return state().openedUrls;
}
const QStringList& openedFiles() {
    return state().openedFiles;
}
int terminations() {
    return state().terminations;
}

void setFixedTime(const QDateTime& time) {
    state().fixedTime = time;
}
void clearFixedTime() {
    state().fixedTime.reset();
}

void onNextModal(std::function<void(Dialog&)> hook) {
    state().modalHooks.push_back(std::move(hook));
}

void reset() {
    const bool on = state().enabled;
    state() = detail::State{};
    state().enabled = on;
}

} // namespace ui::testing
