// Placeholder: replaced by its owner.
#include "session/session.hpp"

namespace kelmo {
Result<RunOutcome> Session::keys(std::string_view) { return fail("not implemented"); }
Result<std::vector<std::string>> Session::expand_token(std::string_view) const { return fail("not implemented"); }
}  // namespace kelmo
