// The one way the launcher ends itself.
#pragma once

namespace launcher {

// Flushes the log (and holds its lock so no half line is left), then ends the
// process with `status` at once, whatever other threads are doing.
[[noreturn]] void endProcess(int status);

}  // namespace launcher
