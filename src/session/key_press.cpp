// Placeholder: replaced by its owner.
#include "session/session.hpp"

namespace kelmo {
Result<RunOutcome> Session::press_key(std::string_view) { return fail("not implemented"); }
}  // namespace kelmo
