/*
 * Turns a typed key sequence into single key presses. Session::keys splits the text at whitespace,
 * has expand_token turn each token into key names, and presses them in order, tracing each press
 * if asked. Tokens are expanded one at a time, so when one fails, the keys before it have already
 * been pressed.
 */
#include "session/session.hpp"

#include <cstddef>
#include <string>

#include "print_line.hpp"
#include "session/text.hpp"

namespace kelmo {
namespace {

constexpr std::string_view FLOAT_WORD = "float";
constexpr std::string_view FLOAT_ERROR =
    "FLOAT is an HP-16C display mode (use f FIX / SCI / ENG on the HP-15C)";
constexpr std::size_t TRACE_KEY_WIDTH = 6;

bool is_float_token(std::string_view token) {
    if (token.size() != FLOAT_WORD.size()) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != FLOAT_WORD[i]) return false;
    }
    return true;
}

// A single digit is already a key name, so only runs of two or more count; "3.14" is no run and
// stays one token.
bool is_digit_run(std::string_view token) {
    if (token.size() < 2) return false;
    for (char c : token) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// The key field counts characters, not bytes, so "R↓" lines up with "RS".
std::string trace_line(std::string_view key, std::string_view display) {
    const std::size_t width = code_point_count(key);
    std::string line = "  ";
    // The test keeps the unsigned subtraction from wrapping: "RS" gets 4 blanks, while a key of 6
    // or more characters gets none and is not cut.
    if (width < TRACE_KEY_WIDTH) line.append(TRACE_KEY_WIDTH - width, ' ');
    line += key;
    line += "  ";
    line += display;
    return line;
}

std::string annunciators_line(const Annunciators& lit) {
    return "          annunciators: " + lit.format_names();
}

std::string stopped_line(std::uint64_t max_steps) {
    return "  stopped: --max-steps " + std::to_string(max_steps) +
           " Nut instructions used up; the calculator is still busy";
}

std::string held_line(const HeldKey& entry) {
    std::string line = "  (while f ";
    line += entry.key;
    line += " was held the display showed: ";
    line += trim_whitespace(entry.display);
    line += ")";
    return line;
}

}  // namespace

Result<RunOutcome> Session::keys(std::string_view sequence) {
    // held_ can still carry entries from earlier calls; the mark limits the printing below to
    // those added by this one.
    const std::size_t start_mark = held_.size();
    for (std::string_view token : split_whitespace(sequence)) {
        Result<std::vector<std::string>> names = expand_token(token);
        if (!names) return std::unexpected(names.error());
        for (const std::string& name : *names) {
            Result<RunOutcome> outcome = press_key(name);
            if (!outcome) return std::unexpected(outcome.error());
            // Traced before the limit test, so the key that ran into the limit still gets its
            // line.
            if (trace_) {
                if (Result<void> traced = trace_key(name); !traced) {
                    return std::unexpected(traced.error());
                }
            }
            if (*outcome == RunOutcome::limit) {
                if (max_steps_) print_line(stopped_line(*max_steps_));
                return RunOutcome::limit;
            }
        }
    }
    for (std::size_t i = start_mark; i < held_.size(); ++i) print_line(held_line(held_[i]));
    return RunOutcome::done;
}

Result<std::vector<std::string>> Session::expand_token(std::string_view token) const {
    if (is_float_token(token)) {
        if (firmware_.model != "16C") return fail(std::string(FLOAT_ERROR));
        // The digit follows as its own token: "FLOAT 2" presses f, RCL, 2.
        return std::vector<std::string>{"f", "RCL"};
    }
    if (is_digit_run(token)) {
        std::vector<std::string> digits;
        digits.reserve(token.size());
        for (char c : token) digits.emplace_back(1, c);
        return digits;
    }
    return std::vector<std::string>{std::string(token)};
}

Result<void> Session::trace_key(std::string_view typed) {
    // display() turns a failed read into text, so only the annunciator read can make a trace fail.
    print_line(trace_line(typed, display()));
    Result<Annunciators> lit = annunciators();
    if (!lit) return std::unexpected(lit.error());
    if (*lit != Annunciators{}) print_line(annunciators_line(*lit));
    return {};
}

// The qualifier is needed because the member hides the free function of the same name.
void Session::print_line(std::string_view line) { kelmo::print_line(*out_, line); }

}  // namespace kelmo
