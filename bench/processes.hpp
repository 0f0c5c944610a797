#pragma once

#include <string>
#include <vector>

namespace kelmo::bench {

// Runs a program to its end with its output thrown away: "" when it exited with status 0,
// else what went wrong. argv[0] is the program's path.
std::string run_quietly(const std::vector<std::string>& argv);

// The full path of a program found on PATH, or "" when there is none.
std::string find_on_path(const std::string& program);

}  // namespace kelmo::bench
