#include "session/session.hpp"

#include <string>

#include "session/key_tables.hpp"

namespace kelmo {
namespace {

constexpr std::string_view TIMER_WAIT_BEFORE = "key ";
constexpr std::string_view TIMER_WAIT_AFTER =
    ": the firmware is waiting for a timer or a key release (for example PSE in a program). "
    "The program runner cannot emulate timer waits.";

bool is_prefix_key(std::string_view canonical) { return canonical == "f" || canonical == "g"; }

std::string timer_wait_message(std::string_view key) {
    std::string message(TIMER_WAIT_BEFORE);
    message += key;
    message += TIMER_WAIT_AFTER;
    return message;
}

}  // namespace

Result<RunOutcome> Session::press_key(std::string_view name) {
    Result<ResolvedKey> key = resolve_key(firmware_.model, name);
    if (!key) return std::unexpected(key.error());
    if (!emu_) return fail(std::string(kNoEmulator));
    // After f or g the snapshot from before the prefix must survive, so that a held
    // key can undo the prefix as well.
    if (!prefix_pending_) {
        if (Result<void> saved = take_snapshot(); !saved) return std::unexpected(saved.error());
    }
    Result<RunOutcome> outcome = emu_->call(emu_->key_routine(), key->code, max_steps_);
    if (!outcome) return std::unexpected(outcome.error());
    switch (*outcome) {
        case RunOutcome::limit:
            return RunOutcome::limit;
        case RunOutcome::hold:
            return settle_hold(key->name);
        case RunOutcome::done:
            break;
    }
    prefix_pending_ = is_prefix_key(key->name);
    return RunOutcome::done;
}

Result<void> Session::take_snapshot() {
    Result<Snapshot> snapshot = emu_->save_state();
    if (!snapshot) return std::unexpected(snapshot.error());
    snapshot_ = std::move(*snapshot);
    return {};
}

// The firmware is waiting for the key to come up. After a prefix that is a momentary
// display worth keeping, and the calculator goes back to where it was before the prefix.
Result<RunOutcome> Session::settle_hold(std::string_view key) {
    Result<std::string> shown = read_display();
    if (!shown) return std::unexpected(shown.error());
    held_.push_back(HeldKey{std::string(key), std::move(*shown)});
    if (!prefix_pending_) return fail(timer_wait_message(key));
    if (snapshot_) {
        if (Result<void> restored = emu_->restore_state(*snapshot_); !restored) {
            // Half restored: the snapshot can no longer be trusted to describe this machine.
            snapshot_.reset();
            return std::unexpected(restored.error());
        }
    }
    prefix_pending_ = false;
    return RunOutcome::done;
}

}  // namespace kelmo
