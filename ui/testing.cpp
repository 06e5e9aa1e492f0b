/*
 * Holds the test-mode flag, which nothing here switches off again, and has each seam clear its own
 * state on reset.
 */
#include "ui/testing.h"
#include "ui/testing_seams.h"

namespace ui::testing {

namespace {
bool g_enabled = false;
} // namespace

void enable() {
    g_enabled = true;
}
bool enabled() {
    return g_enabled;
}

void reset() {
    detail::resetBoxes();
    detail::resetSaveDialogs();
    detail::resetOpened();
    detail::resetTerminations();
    detail::resetClock();
    detail::resetModalHooks();
}

} // namespace ui::testing
