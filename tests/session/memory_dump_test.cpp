/*
 * Runs a session on test firmware and checks what saving, loading and the f MEM report do to the
 * calculator's memory, its display and the folder a dump sits in. Most tests follow one path: type
 * keys, read the raw save area through the emulator, call save or load, then compare the returned
 * message, the file's bytes, the folder listing and the save area again. Failure tests check that
 * nothing changed as well as the error text. Tables of cases drive the layout, pipe and publish
 * tests, and a fault object stands between save and the file system where a call has to fail on
 * demand.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_system_faults.hpp"
#include "session/session.hpp"
#include "test_files.hpp"
#include "testfw/testfw.hpp"

namespace kelmo {
namespace {

constexpr std::size_t kDumpSize = 2048;

// The three layout messages are compared whole, so a change of wording in the loader has to be
// made here as well.
constexpr const char* kBothPools =
    "this does not look like an HP-16C memory dump: data sits in both the standard and "
    "extended pool areas";
constexpr const char* kExtendedOnStandard =
    "this memory dump is extended 16C memory (B5B5 / B7B7 layout), but this firmware's 16C memory "
    "is standard; loading it would show wrong or empty registers and program";
constexpr const char* kStandardOnExtended =
    "this memory dump is standard 16C memory (stock / multi E6E6 layout), but this firmware's 16C "
    "memory is extended; loading it would show wrong or empty registers and program";

// No step limit is set and tracing is off, so the stream stays empty unless the session prints
// something by itself; several tests check that at their end.
Session make_session(std::ostream& out, std::string_view model = "16C",
                     const testfw::Options& options = {}) {
    Result<Session> session =
        Session::create(testfw::firmware(model, options), std::nullopt, false, out);
    if (!session) ADD_FAILURE() << session.error().message();
    return std::move(*session);
}

// Reads past the session's own load and save, straight from emulator memory, so it can serve as an
// independent witness for both. A failed read marks the test failed and yields an empty vector,
// which keeps the caller's comparison from dereferencing an error.
std::vector<std::uint8_t> voyager_save_area(const Session& session) {
    Result<std::vector<std::uint8_t>> bytes =
        session.emulator()->read_mem(kVoyagerSaveAddr, kDumpSize);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Folding success into a string lets one EXPECT_EQ cover both outcomes, and a mismatch then prints
// the real message instead of just false.
std::string error_of(const Result<void>& r) { return r ? "(success)" : r.error().message(); }

// Every name in a folder with its kind, sorted; a temporary file left behind shows here.
std::vector<std::string> listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The link test comes first because is_directory follows links: a link to a folder would
        // otherwise be listed as a folder.
        const char* kind = entry.is_symlink() ? " (link)" : entry.is_directory() ? " (folder)" : "";
        names.push_back(entry.path().filename().string() + kind);
    }
    // directory_iterator gives no fixed order, so without the sort two listings of an unchanged
    // folder could differ.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture for each test, so the stream starts empty and the folder starts
// without files of an earlier test.
class MemoryDump : public ::testing::Test {
protected:
    std::ostringstream out;
    testfw::TempDir dir;
};

TEST_F(MemoryDump, SavedDumpRestoresTheValueAfterAReset) {
    Session session = make_session(out);
    ASSERT_TRUE(session.keys("1 2 3 . 4 ENTER 5 +"));
    const std::string shown = session.display();
    ASSERT_EQ(shown, "128.4      ");
    const std::string path = (dir / "calc.16cmem").string();
    ASSERT_EQ(error_of(session.save(path)), "(success)");
    const std::vector<std::uint8_t> saved = test::read_bytes(path);
    // The file is the save area byte for byte, with nothing added before or after it.
    EXPECT_EQ(saved, voyager_save_area(session));
    EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"calc.16cmem"});

    // The reset clears the value first, so the 128.4 seen at the end can only have come from the
    // file.
    ASSERT_TRUE(session.reset());
    ASSERT_EQ(session.display(), "0.         ");
    ASSERT_EQ(error_of(session.load(path)), "(success)");
    EXPECT_EQ(voyager_save_area(session), saved);
    // The firmware redraws from memory on the next key; A changes nothing.
    ASSERT_TRUE(session.press_key("A"));
    EXPECT_EQ(session.display(), shown);
    EXPECT_EQ(out.str(), "");
}

// One dump, given by its non-zero offsets, and the firmware it is loaded into.
struct LayoutCase {
    const char* model;
    // Describes the firmware, not the dump; the dump's layout follows from where its non-zero
    // bytes lie.
    bool extended_16c;
    std::vector<std::size_t> nonzero;  // file offsets set to 0x5A
    const char* result;                // "(success)" or the message
};

// The rows pin both ends of each pool: 0x168 to 0x6EF is extended, 0x6F0 to 0x7D7 is standard. A
// byte at 0x6EF is refused by standard firmware, while its neighbour 0x6F0 loads there and is
// refused by extended firmware. A dump with both pools empty fits either, data in both fits
// neither, and the 15C and 12C rows show that the test applies to the 16C alone.
TEST_F(MemoryDump, PoolLayoutDecidesWhetherAnHp16cDumpLoads) {
    const LayoutCase cases[] = {
        {"16C", false, {}, "(success)"},
        {"16C", true, {}, "(success)"},
        {"16C", false, {0x6F0}, "(success)"},
        {"16C", false, {0x7D7}, "(success)"},
        {"16C", false, {0x168}, kExtendedOnStandard},
        {"16C", false, {0x6EF}, kExtendedOnStandard},
        {"16C", true, {0x168}, "(success)"},
        {"16C", true, {0x6EF}, "(success)"},
        {"16C", true, {0x6F0}, kStandardOnExtended},
        {"16C", true, {0x7D7}, kStandardOnExtended},
        {"16C", false, {0x6EF, 0x7D7}, kBothPools},
        {"16C", true, {0x6EF, 0x7D7}, kBothPools},
        {"16C", false, {0x168, 0x6F0}, kBothPools},
        // outside both pools nothing is tested, the header included
        {"16C", false, {0x000, 0x007, 0x008, 0x167, 0x7D8, 0x7FF}, "(success)"},
        {"16C", true, {0x000, 0x167, 0x7D8, 0x7FF}, "(success)"},
        {"15C", false, {0x168, 0x6F0}, "(success)"},
        {"12C", false, {0x168, 0x6F0}, "(success)"},
    };
    for (const LayoutCase& c : cases) {
        std::vector<std::uint8_t> dump(kDumpSize, 0);
        for (std::size_t offset : c.nonzero) dump[offset] = 0x5A;
        const std::string path = test::write_file(dir / "layout.16cmem", dump);
        testfw::Options options;
        options.extended_16c = c.extended_16c;
        // A new session for each row keeps a dump loaded by one row out of the memory that the
        // next row compares.
        Session session = make_session(out, c.model, options);
        const std::vector<std::uint8_t> before = voyager_save_area(session);

        const Result<void> loaded = session.load(path);

        // The guard matters for the rows without offsets, where nonzero[0] would read past an
        // empty vector.
        SCOPED_TRACE(std::string(c.model) + (c.extended_16c ? " extended" : " standard") +
                     ", first offset " + (c.nonzero.empty() ? "-" : std::to_string(c.nonzero[0])));
        EXPECT_EQ(error_of(loaded), c.result);
        // A load is all or nothing: success leaves the 2048 bytes of the file, zeros included, and
        // a refusal leaves what was there before.
        EXPECT_EQ(voyager_save_area(session), loaded ? dump : before);
    }
}

TEST_F(MemoryDump, WrongLengthIsRefusedBeforeAnythingIsWritten) {
    Session session = make_session(out);
    const std::vector<std::uint8_t> before = voyager_save_area(session);
    // 2047 and 2049 sit on either side of the one accepted length. The explicit std::size_t gives
    // the list a single type that suits the vector's count.
    for (std::size_t length : {std::size_t{0}, std::size_t{2047}, std::size_t{2049}}) {
        // non-zero bytes in both pools: the length test comes first
        const std::string path =
            test::write_file(dir / "short.16cmem", std::vector<std::uint8_t>(length, 0x11));
        EXPECT_EQ(error_of(session.load(path)),
                  "a .16cmem / .15cmem memory dump must be exactly 2048 bytes (got " +
                      std::to_string(length) + ")");
    }
    // One check after the loop is enough, since a write by any of the three loads would show here.
    EXPECT_EQ(voyager_save_area(session), before);
}

TEST_F(MemoryDump, LengthOfAHugeFileComesFromTheFileSystem) {
    // A sparse terabyte: reading it whole before the length test would never finish.
    const std::string path = (dir / "huge.16cmem").string();
    // truncate only resizes a file that exists, so an empty one is made first.
    test::write_file(path, "");
    // The shift needs a 64-bit operand, as 1 << 40 does not fit a 32-bit int. The value is
    // 1099511627776, the number in the expected message.
    constexpr std::uint64_t kTerabyte = 1ULL << 40;
    // Whether such a file can exist depends on the file system under the temporary folder, so a
    // refusal skips the test rather than failing it.
    if (::truncate(path.c_str(), static_cast<off_t>(kTerabyte)) != 0) {
        GTEST_SKIP() << "this file system has no sparse files of a terabyte";
    }
    Session session = make_session(out);
    EXPECT_EQ(error_of(session.load(path)),
              "a .16cmem / .15cmem memory dump must be exactly 2048 bytes (got 1099511627776)");
}

// A stream is read to one byte past a dump's length at most: a shorter one is counted,
// a longer one only known to be longer.
TEST_F(MemoryDump, PipeIsReadOnlyAsFarAsTheLengthTestNeeds) {
    struct Case {
        std::size_t written;
        const char* got;
    };
    // 2049 and 4096 give the same text: once one byte past 2048 has arrived, the reader stops
    // counting.
    constexpr Case kCases[] = {{0, "0"}, {2047, "2047"}, {2049, "more than 2048"},
                               {4096, "more than 2048"}};
    Session session = make_session(out);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.written);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const std::string content(c.written, 'x');
        // The same thread writes and later reads, so the content must fit the pipe's buffer or
        // this write would block; 4096 bytes fit on Linux. The write end is closed before the
        // load, because a short stream ends only when no writer is left.
        ASSERT_EQ(::write(ends[1], content.data(), content.size()),
                  static_cast<ssize_t>(content.size()));
        ::close(ends[1]);
        // On Linux this path names the open read end, which lets load take a pipe through its
        // ordinary path argument.
        EXPECT_EQ(error_of(session.load("/proc/self/fd/" + std::to_string(ends[0]))),
                  std::string("a .16cmem / .15cmem memory dump must be exactly 2048 bytes (got ") +
                      c.got + ")");
        ::close(ends[0]);
    }
}

TEST_F(MemoryDump, FifoIsWaitedForAndReadToTheEndOfItsStream) {
    const std::string path = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // The two marked bytes, 0x000 and 0x7FF, lie outside both pools, so the layout test lets the
    // dump through.
    std::vector<std::uint8_t> dump(kDumpSize, 0);
    dump[0] = 0x11;      // header
    dump[0x7FF] = 0x22;  // last byte, from the writer's second half
    // Started before the writer, so that the cold start does not use up the writer's delay and
    // load really meets a FIFO without one.
    Session session = make_session(out);
    {
        // The dump arrives as two pieces of 1024 bytes with a pause between them. A load that took
        // the first piece for the whole file would report 1024 bytes. Leaving the block joins the
        // writer's thread.
        test::LateFifoWriter writer(path, std::string(dump.begin(), dump.end()));
        EXPECT_EQ(error_of(session.load(path)), "(success)");
    }
    EXPECT_EQ(voyager_save_area(session), dump);
}

// The endings are the system's texts for ENOENT and EISDIR, so a folder is reported as a folder
// and not as a dump of the wrong length.
TEST_F(MemoryDump, UnreadablePathsGiveTheReadFailure) {
    Session session = make_session(out);
    const std::string missing = (dir / "missing.16cmem").string();
    EXPECT_EQ(error_of(session.load(missing)),
              "Failed to read " + missing + ": No such file or directory");
    const std::string folder = dir.path().string();
    EXPECT_EQ(error_of(session.load(folder)), "Failed to read " + folder + ": Is a directory");
}

TEST_F(MemoryDump, SaveNeverReplacesAnExistingPath) {
    test::write_file(dir / "taken.16cmem", "keep me");
    std::filesystem::create_directory(dir / "folder");
    // The existence test follows the link and finds nothing; the publish refuses the name.
    std::filesystem::create_symlink(dir / "target.16cmem", dir / "dangling.16cmem");
    // Opening a FIFO for writing waits for a reader, and none comes here: a save that opened this
    // path in the plain way would hang.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::vector<std::string> before = listing(dir.path());
    Session session = make_session(out);
    ASSERT_TRUE(session.keys("7"));
    for (const char* name : {"taken.16cmem", "folder", "dangling.16cmem", "fifo"}) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(error_of(session.save(path)),
                  path + " already exists; choose another name (nothing was overwritten)");
        // The listing carries kinds, so it catches a leftover temporary file and also a link
        // replaced by a regular file.
        EXPECT_EQ(listing(dir.path()), before) << name;
    }
    EXPECT_EQ(test::read_bytes(dir / "taken.16cmem"),
              (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

// The message names the path the caller asked for, not that of any temporary file.
TEST_F(MemoryDump, SaveIntoAMissingFolderIsAWriteFailure) {
    Session session = make_session(out);
    const std::string path = (dir / "no" / "such.16cmem").string();
    EXPECT_EQ(error_of(session.save(path)),
              "Failed to write " + path + ": No such file or directory");
}

// One row per file system a dump may meet: which of link and renameat2 it lacks, and
// whether syncing the dump at its final name fails.
struct PublishCase {
    const char* file_system;
    test::FileSystemFaults faults;   // watched becomes the dump's name
    std::vector<std::string> calls;  // "fsync" only when the dump is written at its name
    const char* failure;             // nullptr: the dump arrives whole
};

// The rows fix the order of the attempts: link, then renameat2 when link is not available, then
// writing at the final name when neither works. With link giving EPERM and renameat2 giving
// EINVAL, the calls are link, renameat2, fsync. An fsync that answers EINVAL still counts as a
// save, while EIO is a failure.
TEST_F(MemoryDump, SaveFindsAWayWithoutHardLinksOrANoReplaceRename) {
    const PublishCase cases[] = {
        {"hard links", {}, {"link"}, nullptr},
        {"no hard links (FUSE)", {.link = ENOSYS}, {"link", "renameat2"}, nullptr},
        {"hard links refused", {.link = EPERM}, {"link", "renameat2"}, nullptr},
        {"hard links refused, no RENAME_NOREPLACE",
         {.link = EPERM, .renameat2 = EINVAL},
         {"link", "renameat2", "fsync"},
         nullptr},
        {"neither call",
         {.link = ENOSYS, .renameat2 = ENOSYS},
         {"link", "renameat2", "fsync"},
         nullptr},
        {"neither call, no syncing",
         {.link = EOPNOTSUPP, .renameat2 = EINVAL, .watched_fsync = EINVAL},
         {"link", "renameat2", "fsync"},
         nullptr},
        {"neither call, the dump's own sync fails",
         {.link = ENOSYS, .renameat2 = EINVAL, .watched_fsync = EIO},
         {"link", "renameat2", "fsync"},
         "Input/output error"},
    };
    Session session = make_session(out);
    ASSERT_TRUE(session.keys("1 2 3"));
    for (const PublishCase& c : cases) {
        SCOPED_TRACE(c.file_system);
        // A new folder for each row leaves the name n.16cmem free again.
        const testfw::TempDir folder;
        const std::string path = (folder / "n.16cmem").string();
        test::FileSystemFaults faults = c.faults;
        // The table cannot hold this path, because the folder gets its name only when the row
        // runs.
        faults.watched = path;
        const test::FaultyFileSystem file_system(faults);

        const Result<void> saved = session.save(path);

        // Comparing the whole list also shows that no fallback runs needlessly: where link works,
        // renameat2 must not appear.
        EXPECT_EQ(file_system.calls(), c.calls);
        if (c.failure == nullptr) {
            EXPECT_EQ(error_of(saved), "(success)");
            EXPECT_EQ(test::read_bytes(path), voyager_save_area(session));
            EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"n.16cmem"});
        } else {
            EXPECT_EQ(error_of(saved), "Failed to write " + path + ": " + c.failure);
            // After a failed sync the half-trusted dump must be gone from its final name too.
            EXPECT_EQ(listing(folder.path()), std::vector<std::string>{});
        }
    }
}

struct TakenCase {
    const char* when;
    bool before_the_save;  // otherwise another writer takes the name as link is called
    test::FileSystemFaults faults;
    std::vector<std::string> calls;
};

// A taken name ends the save at the step that notices it. If the name was there beforehand, no
// publishing call is made; if it appears as link is called, a working link refuses it and
// renameat2 is not tried. Fallbacks run only when a call is unavailable, and each of them must
// refuse the name as well.
TEST_F(MemoryDump, SaveRefusesANameTakenBeforeOrDuringThePublish) {
    const TakenCase cases[] = {
        {"before the save, neither call", true, {.link = ENOSYS, .renameat2 = EINVAL}, {}},
        {"during link", false, {}, {"link"}},
        {"during link, no hard links", false, {.link = ENOSYS}, {"link", "renameat2"}},
        {"during link, neither call",
         false,
         {.link = EPERM, .renameat2 = EINVAL},
         {"link", "renameat2"}},
    };
    const std::string theirs = "the other writer's";
    Session session = make_session(out);
    ASSERT_TRUE(session.keys("7"));
    for (const TakenCase& c : cases) {
        SCOPED_TRACE(c.when);
        const testfw::TempDir folder;
        const std::string path = (folder / "n.16cmem").string();
        test::FileSystemFaults faults = c.faults;
        if (c.before_the_save) {
            // Written before the faulty file system exists, so the file is in place by the time
            // save looks.
            test::write_file(path, theirs);
        } else {
            faults.racer = theirs;
        }
        const test::FaultyFileSystem file_system(faults);

        const Result<void> saved = session.save(path);

        EXPECT_EQ(error_of(saved),
                  path + " already exists; choose another name (nothing was overwritten)");
        EXPECT_EQ(file_system.calls(), c.calls);
        // The refusal message alone would not prove this: the other writer's bytes must still be
        // there, neither replaced nor cut short.
        EXPECT_EQ(test::read_bytes(path), std::vector<std::uint8_t>(theirs.begin(), theirs.end()));
        EXPECT_EQ(listing(folder.path()), std::vector<std::string>{"n.16cmem"});
    }
}

// A file system whose names take at most 143 bytes (eCryptfs), as each way of saving
// meets it, and once as a mount that says it takes 255.
struct ShortNamesCase {
    const char* file_system;
    test::FileSystemFaults faults;
};

// 143 is the longest name that fits and 144 is one too long. Any temporary name has to fit as
// well: one made by adding to a 143-byte name would be refused although the dump's own name is
// fine. In the last row the stated limit of 255 is no help, so save has to cope with the refusal
// itself.
TEST_F(MemoryDump, SaveTakesEveryNameThatTheFolderTakes) {
    constexpr std::size_t kLimit = 143;
    const ShortNamesCase cases[] = {
        {"hard links", {.name_max = kLimit, .said_name_max = kLimit}},
        {"no hard links", {.link = ENOSYS, .name_max = kLimit, .said_name_max = kLimit}},
        {"neither call",
         {.link = ENOSYS, .renameat2 = EINVAL, .name_max = kLimit, .said_name_max = kLimit}},
        {"a limit it does not tell", {.name_max = kLimit, .said_name_max = 255}},
    };
    Session session = make_session(out);
    ASSERT_TRUE(session.keys("4 5"));
    for (const ShortNamesCase& c : cases) {
        for (const std::size_t length : {110, 118, 143, 144}) {
            SCOPED_TRACE(std::string(c.file_system) + ", a name of " + std::to_string(length));
            const testfw::TempDir folder;
            // The suffix .16cmem takes 7 bytes, so a length of 143 means 136 letters before it.
            const std::string name = std::string(length - 7, 'n') + ".16cmem";
            const std::string path = (folder / name).string();
            const test::FaultyFileSystem file_system(c.faults);

            const Result<void> saved = session.save(path);

            if (length <= kLimit) {
                EXPECT_EQ(error_of(saved), "(success)");
                EXPECT_EQ(test::read_bytes(path), voyager_save_area(session));
                EXPECT_EQ(listing(folder.path()), std::vector<std::string>{name});
            } else {
                EXPECT_EQ(error_of(saved), "Failed to write " + path + ": File name too long");
                EXPECT_EQ(listing(folder.path()), std::vector<std::string>{});
            }
        }
    }
}

// On this firmware f MEM waits for a key release, so its report is kept as a held entry and the
// machine goes back to where it was: 42 is still displayed and the save area is unchanged.
TEST_F(MemoryDump, FmemTakesTheHeldReportAndRollsBack) {
    Session session = make_session(out);
    ASSERT_TRUE(session.keys("4 2"));
    const std::vector<std::uint8_t> before = voyager_save_area(session);
    const std::size_t held_before = session.held().size();

    const Result<std::string> report = session.fmem();

    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(*report, "P-63  r-46");
    // Counted from the earlier size, so exactly one entry may be added.
    ASSERT_EQ(session.held().size(), held_before + 1);
    EXPECT_EQ(session.held().back(), (HeldKey{"0", "P-63  r-46"}));
    EXPECT_EQ(voyager_save_area(session), before);
    EXPECT_EQ(session.display(), "42.        ");
    EXPECT_EQ(out.str(), "");
}

// With this configuration f MEM finishes without a hold and adds no held entry. Taking the last
// entry regardless would return the text left by g 1.
TEST_F(MemoryDump, FmemWithoutAHoldReadsTheDisplayNotAnOlderHeldEntry) {
    testfw::Options options;
    options.config = testfw::kFmemReturns;
    Session session = make_session(out, "16C", options);
    // g 1 holds and leaves an entry of its own; f MEM must not take it.
    ASSERT_TRUE(session.keys("g 1"));
    // Without this older entry the test could not tell the two sources apart.
    ASSERT_EQ(session.held().size(), 1u);

    const Result<std::string> report = session.fmem();

    ASSERT_TRUE(report) << report.error().message();
    EXPECT_EQ(*report, "P-63  r-46");
    EXPECT_EQ(session.held().size(), 1u);
    // Without the hold the report stays on the calculator's display.
    EXPECT_EQ(session.display(), "P-63  r-46");
}

TEST_F(MemoryDump, FmemReportsAFailedDisplayRead) {
    testfw::Options options;
    options.config = testfw::kFmemReturns;
    options.page0 = 255;  // display registers past the end of SRAM
    Session session = make_session(out, "16C", options);
    // Confirms that the odd page really breaks display reads. display() turns the failure into
    // text, and fmem must not pass that text on as a report.
    ASSERT_EQ(session.display(), "error reading display");

    const Result<std::string> report = session.fmem();

    ASSERT_FALSE(report);
    // Register 9 is one of the two raw display registers, so the expected error is the emulator's
    // own, passed on unchanged.
    EXPECT_EQ(report.error(), session.emulator()->read_ram(9).error());
}

}  // namespace
}  // namespace kelmo
