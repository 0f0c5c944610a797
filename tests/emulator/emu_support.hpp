#pragma once

// Small helpers shared by the emulator tests: a machine booted on the test firmware and
// little-endian byte building.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "emulator/emulator.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::emutest {

using Bytes = std::vector<std::uint8_t>;

inline void append_le32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline Bytes le32s(std::initializer_list<std::uint32_t> words) {
    Bytes out;
    for (std::uint32_t w : words) append_le32(out, w);
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Options with one thing changed; designated initialisers would leave fields unnamed.
inline testfw::Options with_config(std::uint32_t config) {
    testfw::Options o;
    o.config = config;
    return o;
}
inline testfw::Options with_page0(std::uint8_t page0, bool extended = false) {
    testfw::Options o;
    o.page0 = page0;
    o.extended_16c = extended;
    return o;
}
inline testfw::Options with_length(std::size_t length) {
    testfw::Options o;
    o.length = length;
    return o;
}

// Reads emulated memory, failing the test (and giving an empty buffer) on an error.
inline Bytes mem(const Emulator& emu, std::uint32_t addr, std::size_t len) {
    auto bytes = emu.read_mem(addr, len);
    if (!bytes) {
        ADD_FAILURE() << bytes.error().message();
        return {};
    }
    return *bytes;
}

inline std::uint32_t word(const Emulator& emu, std::uint32_t addr) {
    const Bytes b = mem(emu, addr, 4);
    if (b.size() != 4) return 0;
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
}

// What svc_set_regs leaves in rK: R0 + K * step, wrapping.
inline std::uint32_t pattern_reg(std::uint32_t r0, unsigned k) { return r0 + k * testfw::kRegStep; }

// The 64 bytes that svc_set_regs writes for R0.
inline Bytes pattern_bytes(std::uint32_t r0) {
    Bytes out;
    for (std::uint32_t i = 0; i < testfw::kPatternLen; ++i) out.push_back(static_cast<std::uint8_t>(r0 + i));
    return out;
}

}  // namespace kelmo::emutest
