// Placeholder: replaced by its owner.
#include "session/session.hpp"

namespace kelmo {
Result<void> Session::load(const std::string&) { return fail("not implemented"); }
Result<void> Session::save(const std::string&) const { return fail("not implemented"); }
Result<std::string> Session::fmem() { return fail("not implemented"); }
}  // namespace kelmo
