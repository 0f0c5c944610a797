#pragma once

// Sessions on the test firmware for the session, key press and key sequence tests.

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::test {

// What the test firmware shows after the cold start: "0." and nine blank positions.
inline constexpr std::string_view kZero = "0.         ";

struct Setup {
    std::optional<std::uint64_t> max_steps;
    bool trace = false;
    testfw::Options options;
};

// A cold-started session; a failed start fails the test through the exception.
inline Session start(std::string_view model, std::ostream& out, const Setup& setup = {}) {
    Result<Session> session = Session::create(testfw::firmware(model, setup.options), setup.max_steps,
                                              setup.trace, out);
    if (!session) throw std::runtime_error("Session::create: " + session.error().message());
    return std::move(*session);
}

// Presses each key and insists that it works.
inline void press(Session& session, const std::vector<std::string_view>& keys) {
    for (std::string_view key : keys) {
        Result<RunOutcome> outcome = session.press_key(key);
        if (!outcome) throw std::runtime_error(std::string(key) + ": " + outcome.error().message());
    }
}

inline std::vector<std::uint8_t> read(const Session& session, std::uint32_t addr, std::size_t len) {
    Result<std::vector<std::uint8_t>> bytes = session.emulator()->read_mem(addr, len);
    if (!bytes) throw std::runtime_error(bytes.error().message());
    return *bytes;
}

// The calculator state of the test firmware (X, Y, entry, lift, prefix) as it sits in SRAM.
inline std::vector<std::uint8_t> calculator_state(const Session& session) {
    return read(session, testfw::kStateStdAddr, testfw::kStateSize);
}

// The raw Nut display registers 9 and 10.
inline std::vector<std::uint64_t> display_registers(const Session& session) {
    std::vector<std::uint64_t> regs;
    for (std::uint8_t reg : {9, 10}) {
        Result<std::uint64_t> value = session.emulator()->read_ram(reg);
        if (!value) throw std::runtime_error(value.error().message());
        regs.push_back(*value);
    }
    return regs;
}

}  // namespace kelmo::test
