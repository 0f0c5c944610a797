// Hostile files and arguments: truncated and oversized firmware, FIFOs, folders and links
// where a file is expected, a dump path in a folder that cannot be written, a save beyond
// the file size limit, scripts that are not UTF-8 or never end, very long lines and key
// names, NUL bytes. Each case gives its one clear error (or, for a FIFO whose writer comes
// late, its plain result) and leaves every file of the fixture folder exactly as it was:
// same names, same kinds, same bytes, and no temporary file left behind.
//
// Firmware cases run the kelmo executable; the rest parse their command line and run
// it on the HP-16C test firmware, since the test images are never identified.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/cli.hpp"
#include "main/process_setup.hpp"
#include "main/run.hpp"
#include "process.hpp"
#include "session/test_files.hpp"
#include "testfw/testfw.hpp"

namespace kelmo::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

enum class Runner { executable, library };

// What surrounds a run: a late writer that sends fifo_content into {dir}/fifo, or a limit
// that only a child process takes, so that the test program itself keeps its own.
enum class Setting { plain, late_fifo_writer, file_size_limit, memory_limit };

// In args, out and err: {dir} is the fixture folder, {long} a 5,000-character name,
// {locked} a folder that cannot be written and {locked_error} the system's reason,
// {firmware} the run's firmware line.
struct Case {
    const char* name;
    Runner runner;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    Setting setting = Setting::plain;
    std::string fifo_content = {};
};

std::string size_cause(const char* got) {
    return "firmware file is "s + got +
           " bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware "
           "file is about 112 KB (114,688 bytes). Is this the right file?";
}

std::string load_report(const std::string& path, const std::string& cause) {
    return "Error: Failed to load firmware: " + path + "\n\nCaused by:\n    " + cause + "\n";
}

std::string not_found(const std::string& path) {
    return load_report(path, "firmware file not found: " + path);
}

std::string exists(const std::string& path) {
    return "Error: " + path + " already exists; choose another name (nothing was overwritten)\n";
}

std::string dump_length(const char* got) {
    return "Error: a .16cmem / .15cmem memory dump must be exactly 2048 bytes (got "s + got + ")\n";
}

const std::string kNulPath = "file name contained an unexpected NUL byte";

const std::vector<Case>& cases() {
    using R = Runner;
    static const std::vector<Case> kCases = {
        {"truncated firmware", R::executable, {"-f", "{dir}/short.bin"}, "",
         load_report("{dir}/short.bin", size_cause("114687")), 1},
        {"oversized firmware", R::executable, {"-f", "{dir}/long.bin", "--info"}, "",
         load_report("{dir}/long.bin", size_cause("245761")), 1},
        {"empty firmware", R::executable, {"-f", "{dir}/empty.bin"}, "",
         load_report("{dir}/empty.bin", size_cause("0")), 1},
        {"FIFO as firmware", R::executable, {"-f", "{dir}/fifo"}, "", not_found("{dir}/fifo"), 1},
        {"folder as firmware", R::executable, {"-f", "{dir}/folder"}, "", not_found("{dir}/folder"), 1},
        {"firmware name too long", R::executable, {"-f", "{dir}/{long}"}, "", not_found("{dir}/{long}"), 1},
        {"firmware behind a link loop", R::executable, {"-f", "{dir}/loop"}, "", not_found("{dir}/loop"), 1},

        {"FIFO as dump, its writer late", R::library, {"--load", "{dir}/fifo"},
         "{firmware}loaded {dir}/fifo\n", "", 0,
         Setting::late_fifo_writer, std::string(2048, '\0')},
        {"folder as dump", R::library, {"--load", "{dir}/folder"}, "{firmware}",
         "Error: Failed to read {dir}/folder: Is a directory\n", 1},
        {"link loop as dump", R::library, {"--load", "{dir}/loop"}, "{firmware}",
         "Error: Failed to read {dir}/loop: Too many levels of symbolic links\n", 1},
        {"truncated dump", R::library, {"--load", "{dir}/short.16cmem"}, "{firmware}", dump_length("2047"), 1},
        {"oversized dump", R::library, {"--load", "{dir}/big.16cmem"}, "{firmware}", dump_length("1048576"), 1},
        {"dump name too long", R::library, {"--load", "{dir}/{long}"}, "{firmware}",
         "Error: Failed to read {dir}/{long}: File name too long\n", 1},

        {"save into a folder that cannot be written", R::library,
         {"--keys", "1", "--save", "{locked}/new.16cmem"}, "{firmware}",
         "Error: Failed to write {locked}/new.16cmem: {locked_error}\n", 1},
        {"save below a file", R::library, {"--save", "{dir}/short.bin/new.16cmem"}, "{firmware}",
         "Error: Failed to write {dir}/short.bin/new.16cmem: Not a directory\n", 1},
        {"save over a dump", R::library, {"--save", "{dir}/dump.16cmem"}, "{firmware}",
         exists("{dir}/dump.16cmem"), 1},
        {"save over a folder", R::library, {"--save", "{dir}/folder"}, "{firmware}", exists("{dir}/folder"), 1},
        {"save over a FIFO", R::library, {"--save", "{dir}/fifo"}, "{firmware}", exists("{dir}/fifo"), 1},
        {"save through a dangling link", R::library, {"--save", "{dir}/dangling"}, "{firmware}",
         exists("{dir}/dangling"), 1},
        // SIGXFSZ at its default action, as a shell's ulimit -f 1 leaves it.
        {"save beyond the file size limit", R::library, {"--keys", "1", "--save", "{dir}/new.16cmem"},
         "{firmware}", "Error: Failed to write {dir}/new.16cmem: File too large\n", 1,
         Setting::file_size_limit},

        {"script that is not UTF-8", R::library, {"--test", "{dir}/latin1.txt"},
         "{firmware}--- test file {dir}/latin1.txt\n",
         "Error: Failed to read {dir}/latin1.txt: stream did not contain valid UTF-8\n", 1},
        {"folder as script", R::library, {"--test", "{dir}/folder"}, "{firmware}--- test file {dir}/folder\n",
         "Error: Failed to read {dir}/folder: Is a directory\n", 1},
        {"FIFO as script, its writer late", R::library, {"--test", "{dir}/fifo"},
         "{firmware}--- test file {dir}/fifo\nPASS  display = \"0.         \"\n--- 1 passed, 0 failed\n", "",
         0, Setting::late_fifo_writer, "expect 0.\n"},
        {"endless stream as script", R::library, {"--test", "/dev/zero"}, "{firmware}--- test file /dev/zero\n",
         "Error: Failed to read /dev/zero: file too large to read into memory\n", 1, Setting::memory_limit},
        {"script with a line of a mebibyte", R::library, {"--test", "{dir}/longline.txt"},
         "{firmware}--- test file {dir}/longline.txt\nPASS  display = \"0.         \"\n--- 1 passed, 0 failed\n",
         "", 0},
        {"very long key name in a script", R::library, {"--test", "{dir}/longkey.txt"},
         "{firmware}--- test file {dir}/longkey.txt\nkeys {long}\n", "Error: unknown HP-16C key name: {long}\n", 1},
        {"very long key name", R::library, {"--keys", "1 {long}"}, "{firmware}",
         "Error: unknown HP-16C key name: {long}\n", 1},
        {"NUL inside a key name", R::library, {"--test", "{dir}/nulkey.txt"},
         "{firmware}--- test file {dir}/nulkey.txt\nkeys 1\0 2\n"s, "Error: unknown HP-16C key name: 1\0\n"s, 1},
        {"NUL inside a load path", R::library, {"--test", "{dir}/nulload.txt"},
         "{firmware}--- test file {dir}/nulload.txt\n",
         "Error: Failed to read {dir}/dump.16cmem\0x: "s + kNulPath + "\n", 1},
        {"NUL inside a save path", R::library, {"--test", "{dir}/nulsave.txt"},
         "{firmware}--- test file {dir}/nulsave.txt\n",
         "Error: Failed to write {dir}/new.16cmem\0x: "s + kNulPath + "\n", 1},
    };
    return kCases;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// AddressSanitizer reserves terabytes of address space and Valgrind manages its own, so a
// limit on it says nothing about the program's allocations there; Valgrind's log of the
// child is a file that the file size limit would cut short.
bool limit_works(Setting setting) {
    if (setting == Setting::memory_limit) return !kAddressSanitizer && !under_valgrind();
    if (setting == Setting::file_size_limit) return !under_valgrind();
    return true;
}

// Room for a run beyond what the test program has mapped already: Unicorn reserves about
// a gibibyte for its translated code, and a few hundred mebibytes are left for the rest.
constexpr rlim_t kMemoryHeadroom = rlim_t{3} << 29;
constexpr rlim_t kFileSizeLimit = 1024;

rlim_t mapped_bytes() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

void set_limit(int resource, rlim_t limit) {
    rlimit value{};
    ::getrlimit(resource, &value);
    value.rlim_cur = limit;
    ::setrlimit(resource, &value);
}

// Runs one case in a child process under the case's limit and collects what it printed.
// The child's signals are at their default actions, as a shell leaves them, and it sets
// itself up as the program does, so that only that set-up keeps a signal from ending it.
template <class Run>
ProcessResult run_in_limited_child(Setting setting, Run run) {
    return run_in_child([&] {
        if (setting == Setting::memory_limit) {
            set_limit(RLIMIT_AS, mapped_bytes() + kMemoryHeadroom);
        }
        if (setting == Setting::file_size_limit) {
            set_limit(RLIMIT_FSIZE, kFileSizeLimit);
        }
        if (!set_up_process()) return 125;
        const ProcessResult result = run();
        std::cout << result.out << std::flush;
        std::cerr << result.err << std::flush;
        return result.status;
    });
}

// What a folder holds, kind and content of every entry; FIFOs are never opened.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().lexically_relative(dir).string();
        const fs::file_status status = entry.symlink_status();
        if (fs::is_symlink(status)) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = "file " + std::string(std::istreambuf_iterator<char>(in), {});
        } else if (fs::is_directory(status)) {
            entries[name] = "folder";
        } else {
            entries[name] = "other (" + std::to_string(static_cast<int>(status.type())) + ")";
        }
    }
    return entries;
}

// Names that were added, removed or changed between two snapshots.
std::vector<std::string> changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, content] : before) {
        const auto found = after.find(name);
        if (found == after.end()) names.push_back(name + " (removed)");
        else if (found->second != content) names.push_back(name + " (changed)");
    }
    for (const auto& [name, content] : after) {
        if (!before.contains(name)) names.push_back(name + " (added)");
    }
    return names;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

class HostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& dir = temp_.path();
        write_file(dir / "short.bin", std::string(114687, '\0'));
        write_file(dir / "long.bin", std::string(245761, '\0'));
        write_file(dir / "empty.bin", "");
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
        fs::create_directory(dir / "folder");
        write_file(dir / "folder" / "inside.txt", "keys 1\n");
        fs::create_symlink("loop", dir / "loop");
        fs::create_symlink(dir / "nowhere.16cmem", dir / "dangling");
        write_file(dir / "dump.16cmem", std::string(2048, '\0'));
        write_file(dir / "short.16cmem", std::string(2047, '\0'));
        write_file(dir / "big.16cmem", std::string(1 << 20, '\0'));
        write_file(dir / "latin1.txt", "keys 1\nexpect caf\xE9\n");
        write_file(dir / "longline.txt", "# " + std::string(1 << 20, 'x') + "\nexpect 0.\n");
        write_file(dir / "longkey.txt", "keys " + long_name_ + "\n");
        write_file(dir / "nulkey.txt", "keys 1\0 2\n"s);
        write_file(dir / "nulload.txt", "load dump.16cmem\0x\n"s);
        write_file(dir / "nulsave.txt", "save new.16cmem\0x\n"s);
        lock_a_folder();
    }

    void TearDown() override {
        std::error_code ignored;
        fs::permissions(temp_.path() / "locked", fs::perms::owner_all, ignored);
    }

    // Permission bits do not stop a process that runs as root; /proc refuses new files to
    // everybody. The system's own reason is what the message must carry.
    void lock_a_folder() {
        const fs::path locked = temp_.path() / "locked";
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        locked_ = locked;
        int fd = ::open((locked / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            ::close(fd);
            fs::remove(locked / "probe");
            locked_ = "/proc";
            fd = ::open("/proc/probe.16cmem", O_WRONLY | O_CREAT | O_EXCL, 0644);
            ASSERT_LT(fd, 0) << "found no folder that refuses new files";
        }
        locked_error_ = std::strerror(errno);
    }

    std::string expand(std::string text, const std::string& firmware_line) const {
        replace_all(text, "{firmware}", firmware_line);
        replace_all(text, "{dir}", temp_.path().string());
        replace_all(text, "{long}", long_name_);
        replace_all(text, "{locked_error}", locked_error_);
        replace_all(text, "{locked}", locked_.string());
        return text;
    }

    ProcessResult run(const Case& c, const std::vector<std::string>& args) const {
        switch (c.setting) {
            case Setting::plain:
                return run_plain(c, args);
            case Setting::late_fifo_writer: {
                const LateFifoWriter writer(temp_.path() / "fifo", c.fifo_content);
                return run_plain(c, args);
            }
            case Setting::file_size_limit:
            case Setting::memory_limit:
                return run_in_limited_child(c.setting, [&] { return run_plain(c, args); });
        }
        return {};
    }

    ProcessResult run_plain(const Case& c, std::vector<std::string> args) const {
        if (c.runner == Runner::executable) return run_kelmo(args);
        args.insert(args.begin(), {"-f", "unused.bin"});
        const auto parsed = parse_cli(args);
        if (!std::holds_alternative<Cli>(parsed)) return {"", std::get<ParseExit>(parsed).err, -2};
        std::ostringstream out;
        std::ostringstream err;
        const int status = run_with_firmware(std::get<Cli>(parsed), firmware_, out, err);
        return {out.str(), err.str(), status};
    }

    testfw::TempDir temp_;
    const std::string long_name_ = std::string(5000, 'K');
    const Firmware firmware_ = testfw::firmware("16C");
    fs::path locked_;
    std::string locked_error_;
};

TEST_F(HostileTest, EachCaseGivesItsErrorAndChangesNoFile) {
    const std::string firmware_line = "firmware: " + firmware_.describe() + "\n";
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        if (!limit_works(c.setting)) continue;
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(expand(arg, firmware_line));
        const auto before = snapshot(temp_.path());

        const ProcessResult result = run(c, args);

        EXPECT_EQ(result.out, expand(c.out, firmware_line));
        EXPECT_EQ(result.err, expand(c.err, firmware_line));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(changes(before, snapshot(temp_.path())), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(locked_ / "new.16cmem"));
    }
}

}  // namespace
}  // namespace kelmo::test
