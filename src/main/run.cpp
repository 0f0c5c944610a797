// Placeholder: replaced by the run.
#include "main/run.hpp"

namespace kelmo {
int run(const Cli&, std::ostream&, std::ostream&) { return 1; }
int run_with_firmware(const Cli&, const Firmware&, std::ostream&, std::ostream&) { return 1; }
std::string format_report(const Error& e) { return "Error: " + e.message() + "\n"; }
}  // namespace kelmo
