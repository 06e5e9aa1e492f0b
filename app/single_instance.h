#pragma once
#include <QString>

// Takes the per-user lock named after `name`; false when another process holds it. The lock is
// kept until the process ends, when the kernel releases it.
bool acquireSingleInstanceLock(const QString& name);

// The folder that holds the lock files: $XDG_RUNTIME_DIR, else a folder of the user's own.
QString lockFolder();
