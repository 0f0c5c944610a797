// Test scripts, reader and line parser included, run on the test firmware inside a
// sandbox folder. The first input byte picks the model, the layout, the trace flag and
// whether the display registers can be read at all; the rest is the script.
//
// Bounds: every key that the firmware holds costs a whole slice of 20,000,000 emulated
// instructions (half a second here; the firmware is told to wait at once), and only key
// presses can hold, so an input that might press more than kMaxPresses keys (fmem and a
// reset's cold start included) or reset more than kMaxResets times is skipped; scripts/fuzz
// allows an input two minutes. The session's step limit ends the keys that count Nut
// instructions for ever (or for long) after kMaxSteps.
//
// The fuzzer must never read or write outside the sandbox: inputs whose load or save
// path is absolute or climbs out are skipped, conservatively (any "/" that does not follow
// a name character, any "..", on any line that mentions load or save).

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check.hpp"
#include "sandbox.hpp"
#include "session/session.hpp"
#include "session/text.hpp"
#include "testfw/testfw.hpp"

namespace {

namespace fs = std::filesystem;
using kelmo::fuzz::read_file;
using kelmo::fuzz::require;

constexpr std::size_t kMaxPresses = 16;
constexpr std::size_t kMaxResets = 3;
constexpr std::uint64_t kMaxSteps = 500;
constexpr std::string_view kScriptName = "test.txt";

struct Variant {
    const char* model;
    bool extended_16c;
};
constexpr Variant kVariants[] = {{"16C", false}, {"15C", false}, {"12C", false}, {"16C", true}};

// Page 255 puts display registers 9 and 10 outside SRAM, so every display read fails.
constexpr std::uint8_t kUnreadableDisplayPage = 255;

std::vector<kelmo::Firmware> g_firmware;
fs::path g_sandbox;
// Only asked how many keys a word stands for; it presses nothing.
std::unique_ptr<kelmo::Session> g_expander;
std::ostringstream g_expander_sink;

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t feed = text.find('\n', start);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

bool stays_inside(std::string_view script) {
    for (std::string_view line : lines_of(script)) {
        if (line.find("load") == std::string_view::npos && line.find("save") == std::string_view::npos) {
            continue;
        }
        if (line.find("..") != std::string_view::npos) return false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '/' && (i == 0 || !is_name_char(line[i - 1]))) return false;
        }
    }
    return true;
}

std::size_t count_of(std::string_view text, std::string_view word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// An upper bound of what the script can press: on a line that mentions keys any word might
// be a key, standing for as many keys as the HP-16C session expands it to (the most of any
// model: only there is FLOAT two keys), and every fmem, and every reset's cold start,
// presses two.
bool within_budget(std::string_view script) {
    std::size_t presses = 2 * (count_of(script, "fmem") + count_of(script, "reset"));
    for (std::string_view line : lines_of(script)) {
        if (line.find("keys") == std::string_view::npos) continue;
        for (std::string_view word : kelmo::split_whitespace(line)) {
            const auto keys = g_expander->expand_token(word);
            presses += keys ? keys->size() : 1;
        }
    }
    return presses <= kMaxPresses && count_of(script, "reset") <= kMaxResets;
}

void clear_sandbox() {
    for (const auto& entry : fs::directory_iterator(g_sandbox)) fs::remove_all(entry.path());
}

std::vector<std::string> printed_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Only the script and the dumps that the run reported saving may be in the sandbox, each
// under the very name reported and whole: no temporary file of a save, whether it was
// published or failed, stays behind. A name with a NUL byte names no file at all: the
// system would cut it short and use another file.
void check_sandbox(const std::vector<std::string>& lines, const std::string& script) {
    std::set<std::string> expected{std::string(kScriptName)};
    for (const std::string& line : lines) {
        if (line.starts_with("load ")) {
            require(line.find('\0') == std::string::npos, "no dump is loaded from a name with NUL");
        }
        if (!line.starts_with("saved ")) continue;
        const std::string name = line.substr(6);
        require(name.find('\0') == std::string::npos, "no dump is saved under a name with NUL");
        const fs::path saved = g_sandbox / name;
        require(fs::is_regular_file(saved) && fs::file_size(saved) == kelmo::kVoyagerSaveSize,
                "a reported dump exists with 2048 bytes");
        expected.insert(fs::path(name).lexically_normal().string());
    }
    std::size_t found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(g_sandbox)) {
        require(expected.count(entry.path().lexically_relative(g_sandbox).string()) == 1,
                "no file appears that the run did not report saving");
        ++found;
    }
    require(found == expected.size(), "every reported dump is there");
    require(read_file(g_sandbox / kScriptName) == script, "the script itself is untouched");
}

void check_output(const std::string& out, const kelmo::Result<kelmo::TestCounts>& result,
                  const std::string& script, const std::string& path) {
    require(out.empty() || out.back() == '\n', "output is whole lines");
    require(kelmo::check_utf8(out).has_value(), "output is UTF-8");
    const std::vector<std::string> lines = printed_lines(out);
    if (!kelmo::check_utf8(script)) {
        require(!result && result.error().message() ==
                               "Failed to read " + path + ": stream did not contain valid UTF-8",
                "a script that is not UTF-8 is refused");
        require(out.empty(), "nothing printed for a refused script");
    }
    if (result) {
        std::uint64_t passed = 0, failed = 0;
        for (const std::string& line : lines) {
            passed += line.starts_with("PASS  ");
            failed += line.starts_with("FAIL  ");
        }
        require(result->passed == passed && result->failed == failed, "counts match the check lines");
    } else {
        require(!result.error().message().empty() && result.error().causes().empty(),
                "a script error is one plain message");
        require(kelmo::check_utf8(result.error().message()).has_value(), "the error is UTF-8");
    }
    check_sandbox(lines, script);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_sandbox = kelmo::fuzz::make_sandbox();
    for (std::uint8_t page0 : {std::uint8_t{0}, kUnreadableDisplayPage}) {
        for (const Variant& v : kVariants) {
            kelmo::testfw::Options options;
            options.extended_16c = v.extended_16c;
            options.config = kelmo::testfw::kHoldAtOnce;  // a held key costs one slice, not two
            options.page0 = page0;
            g_firmware.push_back(kelmo::testfw::firmware(v.model, options));
        }
    }
    auto expander = kelmo::Session::create(g_firmware.front(), kMaxSteps, false, g_expander_sink);
    require(expander.has_value(), "the test firmware cold-starts");
    g_expander = std::make_unique<kelmo::Session>(std::move(*expander));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!within_budget(script) || !stays_inside(script)) return -1;
    const std::size_t variant = data[0] % std::size(kVariants);
    const bool trace = (data[0] / std::size(kVariants)) % 2 == 1;
    const bool unreadable_display = (data[0] / std::size(kVariants) / 2) % 2 == 1;
    const kelmo::Firmware& firmware = g_firmware[variant + (unreadable_display ? std::size(kVariants) : 0)];

    clear_sandbox();
    const fs::path path = g_sandbox / kScriptName;
    std::ofstream(path, std::ios::binary) << script;

    std::ostringstream out;
    auto session = kelmo::Session::create(firmware, kMaxSteps, trace, out);
    require(session.has_value(), "the test firmware cold-starts");
    const auto result = session->run_test_file(path.string());
    // For triage of a finding: KELMO_FUZZ_ECHO=1 script_fuzz <input> shows what the run printed.
    if (std::getenv("KELMO_FUZZ_ECHO") != nullptr) {
        std::fprintf(stderr, "%s%s\n", out.str().c_str(),
                     result ? "(ok)" : ("Error: " + result.error().message()).c_str());
    }
    check_output(out.str(), result, script, path.string());
    return 0;
}
