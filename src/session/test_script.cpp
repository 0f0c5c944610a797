// Placeholder: replaced by its owner.
#include "session/session.hpp"

namespace kelmo {
Result<TestCounts> Session::run_test_file(const std::string&) { return fail("not implemented"); }
}  // namespace kelmo
