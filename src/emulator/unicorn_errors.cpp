/*
 * Turns a Unicorn error code into its short name by using the code as an index into a constant
 * table. Two build-time assertions tie the table to the enum, so the lookup needs no search and no
 * comparison of codes.
 */
#include "emulator/unicorn_errors.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace kelmo {
namespace {

// The code field serves the build-time checks alone; at run time the position in the table
// decides.
struct ErrorName {
    uc_err code;
    std::string_view name;
};

// Every code of unicorn.h, in the header's order.
constexpr std::array kErrorNames{
    ErrorName{UC_ERR_OK, "OK"},
    ErrorName{UC_ERR_NOMEM, "NOMEM"},
    ErrorName{UC_ERR_ARCH, "ARCH"},
    ErrorName{UC_ERR_HANDLE, "HANDLE"},
    ErrorName{UC_ERR_MODE, "MODE"},
    ErrorName{UC_ERR_VERSION, "VERSION"},
    ErrorName{UC_ERR_READ_UNMAPPED, "READ_UNMAPPED"},
    ErrorName{UC_ERR_WRITE_UNMAPPED, "WRITE_UNMAPPED"},
    ErrorName{UC_ERR_FETCH_UNMAPPED, "FETCH_UNMAPPED"},
    ErrorName{UC_ERR_HOOK, "HOOK"},
    ErrorName{UC_ERR_INSN_INVALID, "INSN_INVALID"},
    ErrorName{UC_ERR_MAP, "MAP"},
    ErrorName{UC_ERR_WRITE_PROT, "WRITE_PROT"},
    ErrorName{UC_ERR_READ_PROT, "READ_PROT"},
    ErrorName{UC_ERR_FETCH_PROT, "FETCH_PROT"},
    ErrorName{UC_ERR_ARG, "ARG"},
    ErrorName{UC_ERR_READ_UNALIGNED, "READ_UNALIGNED"},
    ErrorName{UC_ERR_WRITE_UNALIGNED, "WRITE_UNALIGNED"},
    ErrorName{UC_ERR_FETCH_UNALIGNED, "FETCH_UNALIGNED"},
    ErrorName{UC_ERR_HOOK_EXIST, "HOOK_EXIST"},
    ErrorName{UC_ERR_RESOURCE, "RESOURCE"},
    ErrorName{UC_ERR_EXCEPTION, "EXCEPTION"},
};

// The table is indexed by code, so it must hold each code at its own place and end with
// the header's last one.
constexpr bool indexed_by_code() {
    for (std::size_t i = 0; i < kErrorNames.size(); ++i) {
        if (static_cast<std::size_t>(kErrorNames[i].code) != i) return false;
    }
    return true;
}
static_assert(indexed_by_code());
// Needed beside the order check, which a table cut short at the end would still pass.
static_assert(kErrorNames.back().code == UC_ERR_EXCEPTION);

}  // namespace

std::string unicorn_error_name(uc_err code) {
    // UC_ERR_MAP is 11 and finds "MAP" at index 11; a code of 22, one past EXCEPTION, comes out as
    // "22".
    const auto index = static_cast<std::size_t>(code);
    if (index < kErrorNames.size()) return std::string(kErrorNames[index].name);
    return std::to_string(static_cast<std::underlying_type_t<uc_err>>(code));
}

}  // namespace kelmo
