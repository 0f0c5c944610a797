/*
 * Runs unicorn_error_name over a table of Unicorn error codes and compares each result with the
 * expected text, including codes past the last named one.
 */
#include "emulator/unicorn_errors.hpp"

#include <gtest/gtest.h>

namespace kelmo {
namespace {

struct Case {
    uc_err code;
    const char* name;
};

// UC_ERR_EXCEPTION is 21, so the cast of one more gives 22.
constexpr Case kCases[] = {
    {UC_ERR_NOMEM, "NOMEM"},
    {UC_ERR_READ_UNMAPPED, "READ_UNMAPPED"},
    {UC_ERR_WRITE_UNMAPPED, "WRITE_UNMAPPED"},
    {UC_ERR_FETCH_UNMAPPED, "FETCH_UNMAPPED"},
    {UC_ERR_HOOK, "HOOK"},
    {UC_ERR_INSN_INVALID, "INSN_INVALID"},
    {UC_ERR_MAP, "MAP"},
    {UC_ERR_ARG, "ARG"},
    {UC_ERR_HOOK_EXIST, "HOOK_EXIST"},
    {UC_ERR_EXCEPTION, "EXCEPTION"},
    // Codes a newer library might add are written as their number.
    {static_cast<uc_err>(UC_ERR_EXCEPTION + 1), "22"},
    {static_cast<uc_err>(31), "31"},
};

TEST(UnicornErrorName, IsUnicornsOwnNameWithoutPrefix) {
    for (const Case& c : kCases) {
        // A mismatch does not end the loop, so the numeric code tells failing rows apart.
        EXPECT_EQ(unicorn_error_name(c.code), c.name) << "code " << static_cast<int>(c.code);
    }
}

}  // namespace
}  // namespace kelmo
