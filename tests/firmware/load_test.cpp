/*
 * Runs Firmware::load on real files, links, folders and a pipe, and compares the description or
 * the refusal message with the expected text. Each table case prepares its own temporary folder,
 * loads a path inside it, and has the marker in its expected text replaced with that path.
 * Separate tests check that the path is kept as typed and that unreadable files count as missing.
 * The last two call read_at_most on open descriptors to check its limit and its failure result.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "firmware/firmware.hpp"
#include "firmware/fixtures.hpp"
#include "firmware/image_file.hpp"

namespace kelmo {
namespace {

using testing::image;
using testing::TempDir;
using testing::write_file;

// The "loaded " prefix keeps a success from ever being mistaken for a refusal, and describe brings
// the digest into the comparison.
std::string outcome(const std::expected<Firmware, FirmwareError>& result) {
    return result ? "loaded " + result->describe() : result.error().message();
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, not the
// test that called it.
void make_sparse_file(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending a file this way sets its length without writing data; the gap reads as zeros.
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

struct LoadCase {
    const char* name;
    std::function<void(const TempDir&)> make;
    const char* path;  // relative to the folder; "{}" stands for the folder itself
    const char* outcome;  // "{}" stands for the path as passed
};

// Whatever cannot be read as a regular file gets the same "not found" message. The pipe has no
// writer, so a plain blocking open of it for reading would hang the test. The link case expects
// link.bin in the output, so the name reported is the one passed and not the link's target.
const LoadCase kLoadCases[] = {
    {"plain image", [](const TempDir& d) { write_file(d.path("fw.bin"), image(114688)); }, "fw.bin",
     "loaded fw.bin  MD5 ef82b6396eb9eb687b73501a3d99d4c6  (unknown firmware layout)"},
    {"largest image", [](const TempDir& d) { write_file(d.path("big.bin"), image(245760)); }, "big.bin",
     "loaded big.bin  MD5 1fbd85539747eb2db165fd2e724f42b3  (unknown firmware layout)"},
    {"link to an image",
     [](const TempDir& d) {
         write_file(d.path("fw.bin"), image(114688));
         // The target is relative, and the system resolves it from the folder that holds the link.
         std::filesystem::create_symlink("fw.bin", d.path("link.bin"));
     },
     "link.bin", "loaded link.bin  MD5 ef82b6396eb9eb687b73501a3d99d4c6  (unknown firmware layout)"},
    {"missing file", [](const TempDir&) {}, "absent.bin", "firmware file not found: {}"},
    {"folder", [](const TempDir& d) { std::filesystem::create_directory(d.path("images")); }, "images",
     "firmware file not found: {}"},
    {"dangling link", [](const TempDir& d) { std::filesystem::create_symlink("gone.bin", d.path("link.bin")); },
     "link.bin", "firmware file not found: {}"},
    {"path through a file", [](const TempDir& d) { write_file(d.path("fw.bin"), image(114688)); },
     "fw.bin/inner", "firmware file not found: {}"},
    {"fifo", [](const TempDir& d) { ASSERT_EQ(::mkfifo(d.path("pipe").c_str(), 0644), 0); }, "pipe",
     "firmware file not found: {}"},
    {"empty file", [](const TempDir& d) { write_file(d.path("empty.bin"), {}); }, "empty.bin",
     "firmware file is 0 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file is "
     "about 112 KB (114,688 bytes). Is this the right file?"},
    {"one byte short", [](const TempDir& d) { write_file(d.path("short.bin"), image(114687)); }, "short.bin",
     "firmware file is 114687 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file "
     "is about 112 KB (114,688 bytes). Is this the right file?"},
    {"one byte long", [](const TempDir& d) { write_file(d.path("long.bin"), image(245761)); }, "long.bin",
     "firmware file is 245761 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware file "
     "is about 112 KB (114,688 bytes). Is this the right file?"},
    // Sparse, so it costs no disk; reading it whole would exhaust memory long before
    // its size could be reported.
    {"64 GiB file", [](const TempDir& d) { make_sparse_file(d.path("huge.bin"), off_t{1} << 36); }, "huge.bin",
     "firmware file is 68719476736 bytes (expected 114688..245760); an HP-12C CE / HP-15C CE / HP-16C CE firmware "
     "file is about 112 KB (114,688 bytes). Is this the right file?"},
    {"bad vector table", [](const TempDir& d) { write_file(d.path("raw.bin"), image(114688, 0, 0)); }, "raw.bin",
     "does not start with an ARM vector table for address 0x4000. It is not a plain firmware image for the "
     "HP-12C CE / HP-15C CE / HP-16C CE."},
};

// Replaces the first marker only; text without one comes back unchanged, as the size and vector
// table messages do.
std::string replace_marker(std::string text, const std::string& value) {
    const std::size_t at = text.find("{}");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

TEST(Load, ReadsAFileOrSaysWhyNot) {
    for (const LoadCase& c : kLoadCases) {
        // Declared inside the loop so that each case starts with an empty folder; several cases
        // use the same file name.
        const TempDir dir;
        c.make(dir);
        const std::string path = dir.path(c.path);
        EXPECT_EQ(outcome(Firmware::load(path)), replace_marker(c.outcome, path)) << c.name;
    }
}

TEST(Load, KeepsThePathAsTypedAndEveryByte) {
    const TempDir dir;
    const std::vector<std::uint8_t> bytes = image(245760);
    write_file(dir.path("fw.bin"), bytes);
    // Written with redundant parts, which must survive into the record and the message.
    const std::string typed = dir.path(".//fw.bin");
    const auto firmware = Firmware::load(typed);
    ASSERT_TRUE(firmware) << firmware.error().message();
    EXPECT_EQ(firmware->path, typed);
    EXPECT_EQ(firmware->data, bytes);

    // Fails to open for two reasons: the folder "nothing" does not exist, and the name ends in a
    // blank. The message must keep both the detour and the blank.
    const std::string missing = dir.path(".//nothing/../fw.bin ");
    EXPECT_EQ(Firmware::load(missing).error().message(), "firmware file not found: " + missing);
}

TEST(Load, CountsAnUnreadableFileAsNotFound) {
    // Root passes over permission bits, so the file would load and the expected refusal would not
    // come.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const TempDir dir;
    const std::string path = dir.path("locked.bin");
    write_file(path, image(114688));
    // Only the file is locked. Deleting it needs write access to the folder, which TempDir still
    // has.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(Firmware::load(path).error().message(), "firmware file not found: " + path);
}

TEST(ReadAtMost, StopsAtTheLimitOrAtTheEnd) {
    const TempDir dir;
    const std::string path = dir.path("grown.bin");
    write_file(path, image(245770));
    struct Case {
        std::size_t limit;
        std::size_t got;
    };
    // The limit 245761 is one more than the largest valid image, enough to tell that a file is too
    // long. A limit past the end yields the 245770 bytes there are, and a limit of 0 yields an
    // empty result, not a failure.
    for (const Case c : {Case{245761, 245761}, Case{300000, 245770}, Case{0, 0}}) {
        // Opened anew for each case, because reading moves the descriptor's position.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto bytes = read_at_most(fd, c.limit);
        ::close(fd);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), c.got) << c.limit;
        // The pattern depends only on the index, so a shorter read must equal the start of the
        // full image.
        EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), image(245770).begin()));
    }
}

TEST(ReadAtMost, ReportsAReadFailure) {
    const TempDir dir;
    // An empty name gives the folder itself. A directory can be opened read-only, but read() on it
    // fails, which produces an error on a valid descriptor.
    const int fd = ::open(dir.path("").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(read_at_most(fd, 16), std::nullopt);
    ::close(fd);
}

}  // namespace
}  // namespace kelmo
