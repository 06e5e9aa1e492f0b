#pragma once
// While the program waits on a notebook's server: the windows keep repainting and, after a moment,
// the cursor turns busy; but no input reaches them, no timer's handler runs and no window
// closes, so that nothing the user does starts another call in the middle of this one.
namespace ui {

// How long a wait lasts before the cursor turns busy.
inline constexpr int kBusyAfterMs = 250;

// A Connection::WaitHook: called with the time waited so far, then with -1 when the wait ends.
void WhileWaitingForServer(int elapsedMs);
// Whether a wait is under way (from its first moment on); handlers of timers and closing stand
// back meanwhile.
bool IsWaitingForServer();

} // namespace ui
