#pragma once

#include <ostream>
#include <string>

#include "error.hpp"
#include "firmware/firmware.hpp"
#include "main/cli.hpp"

namespace kelmo {

// The whole run after parsing: load and identify the firmware, then run_with_firmware.
int run(const Cli& cli, std::ostream& out, std::ostream& err);

// Everything after identification, on a record the caller built.
int run_with_firmware(const Cli& cli, const Firmware& firmware, std::ostream& out,
                      std::ostream& err);

// Flushes out; status when that works, else 1 after reporting the lost output on err.
int finish_output(int status, std::ostream& out, std::ostream& err);

// "Error: ..." with its "Caused by:" block, ending in one line feed.
std::string format_report(const Error& error);

}  // namespace kelmo
