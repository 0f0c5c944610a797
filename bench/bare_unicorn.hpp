#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "emulator/model_constants.hpp"

struct uc_struct;

namespace kelmo::bench {

// busy: a slice that ran out with Nut instructions in it (only from slice()).
enum class BareEnd { done, limit, hold, busy, failed };

// The machine kelmo builds, written straight against Unicorn with nothing around it: the
// same four regions, start-up data, two hooks and slice loop. It is the yardstick that
// kelmo's own code is measured against, so it must stay as plain as Unicorn allows.
class BareMachine {
public:
    // Opens the engine, maps and fills memory and installs the hooks; nothing has run yet.
    static std::unique_ptr<BareMachine> build(std::span<const std::uint8_t> image,
                                              std::string_view model);
    ~BareMachine();
    BareMachine(const BareMachine&) = delete;
    BareMachine& operator=(const BareMachine&) = delete;

    // A routine until it returns, passes max_steps Nut instructions or idles a whole slice.
    BareEnd call(std::uint32_t entry, std::uint32_t r0, std::optional<std::uint64_t> max_steps);
    // Exactly one slice of the routine, whatever happens in it.
    BareEnd slice(std::uint32_t entry, std::uint32_t r0);

    // Start-up routine, then ON and the clear key, as a session's cold start presses them.
    bool cold_start();

    const ModelConstants& constants() const { return constants_; }
    std::uint64_t nut_steps() const { return counters_.nut_steps; }

    struct Counters {
        std::uint64_t nut_steps = 0;
        std::uint64_t step_limit = UINT64_MAX;
    };

private:
    explicit BareMachine(const ModelConstants& constants) : constants_(constants) {}
    bool enter(std::uint32_t r0, std::optional<std::uint64_t> max_steps);

    const ModelConstants& constants_;
    uc_struct* uc_ = nullptr;
    Counters counters_;  // the hooks hold its address; the machine never moves
};

}  // namespace kelmo::bench
