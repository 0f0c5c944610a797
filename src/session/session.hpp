#pragma once

#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/emulator.hpp"
#include "error.hpp"
#include "firmware/firmware.hpp"
#include "lcd/lcd.hpp"

namespace kelmo {

// A key the firmware held on to, with the display it showed at that moment.
struct HeldKey {
    std::string key;      // canonical key name
    std::string display;  // as decoded, not trimmed
    friend bool operator==(const HeldKey&, const HeldKey&) = default;
};

struct TestCounts {
    std::uint64_t passed = 0;
    std::uint64_t failed = 0;
    friend bool operator==(const TestCounts&, const TestCounts&) = default;
};

// One emulated calculator. Every line it prints goes to the stream it was created with.
class Session {
public:
    static Result<Session> create(const Firmware& firmware, std::optional<std::uint64_t> max_steps,
                                  bool trace, std::ostream& out = std::cout);

    Session(Session&&) noexcept = default;
    Session& operator=(Session&&) noexcept = default;

    // A freshly cold-started calculator of the same firmware and settings.
    Result<void> reset();

    std::uint64_t steps() const;
    std::string display() const;  // "error reading display" on any failure
    Result<Annunciators> annunciators() const;

    // One key by name; "done" or "limit", never "hold".
    Result<RunOutcome> press_key(std::string_view name);
    // A whitespace-separated key sequence; prints trace, stopped and held lines.
    Result<RunOutcome> keys(std::string_view sequence);
    Result<std::vector<std::string>> expand_token(std::string_view token) const;

    Result<void> load(const std::string& path);
    Result<void> save(const std::string& path) const;
    Result<std::string> fmem();

    Result<TestCounts> run_test_file(const std::string& path);

    const std::vector<HeldKey>& held() const { return held_; }
    const Firmware& firmware() const { return firmware_; }
    std::optional<std::uint64_t> max_steps() const { return max_steps_; }
    bool trace() const { return trace_; }
    bool prefix_pending() const { return prefix_pending_; }
    bool has_snapshot() const { return snapshot_.has_value(); }
    // The emulated machine, for inspection; null only if a session somehow lost it.
    Emulator* emulator() { return emu_ ? &*emu_ : nullptr; }
    const Emulator* emulator() const { return emu_ ? &*emu_ : nullptr; }

private:
    Session(std::optional<std::uint64_t> max_steps, Firmware firmware, Emulator emu, bool trace,
            std::ostream& out);

    static constexpr std::string_view kNoEmulator = "Emulator not initialized";

    Result<void> cold_start();
    Result<std::string> read_display() const;

    // Steps of one key press and of a key sequence.
    Result<void> take_snapshot();
    Result<RunOutcome> settle_hold(std::string_view key);
    Result<void> trace_key(std::string_view typed);
    void print_line(std::string_view line);

    std::optional<std::uint64_t> max_steps_;
    Firmware firmware_;
    std::optional<Emulator> emu_;
    std::vector<HeldKey> held_;
    std::optional<Snapshot> snapshot_;
    bool trace_ = false;
    bool prefix_pending_ = false;
    std::ostream* out_;
};

}  // namespace kelmo
