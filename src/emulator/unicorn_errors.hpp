#pragma once

#include <string>

#include <unicorn/unicorn.h>

namespace kelmo {

// Unicorn's own name of an error code without its UC_ERR_ prefix ("MAP", "READ_UNMAPPED").
// A code this build does not know is written as its number.
std::string unicorn_error_name(uc_err code);

}  // namespace kelmo
