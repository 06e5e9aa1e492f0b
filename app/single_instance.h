#pragma once
#include <QString>

// The folder that holds the lock files: $XDG_RUNTIME_DIR when it is a folder of the user's own
// that nobody else may enter (owner and mode 0700 checked, never changed); otherwise the folder
// "tandemry" in the user's state folder ($XDG_STATE_HOME, else ~/.local/state), made 0700. Empty
// when neither can be had.
QString lockFolder();

// Takes the per-user lock named `name` in lockFolder(); false only when another process holds
// it. When the lock cannot be taken for any other reason (no private folder, a link in place of
// the lock file), true: starting without the guard is better than ending without a word. The lock
// is kept until the process ends, when the kernel releases it.
bool acquireSingleInstanceLock(const QString& name);

// Points XDG_RUNTIME_DIR at lockFolder() when it names no folder of the user's own, so that the
// toolkit, too, keeps its runtime files in a private folder, and says nothing on the terminal
// about a missing or unsuitable one.
void useOwnRuntimeFolder();
