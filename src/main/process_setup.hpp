#pragma once

#include "error.hpp"

namespace kelmo {

// What the program does first, before it reads its arguments: a closed standard descriptor
// is held by /dev/null, and a write that cannot be done (a reader that went away, a file
// beyond the size limit) fails as a write instead of ending the process by a signal, so the
// run goes on and reports it.
Result<void> set_up_process();

}  // namespace kelmo
