#pragma once

// File system calls that fail on demand, for the memory dump tests. The test program
// defines open, link, renameat2, fsync and pathconf itself (file_system_faults.cpp), so the
// session's calls come there instead of to the C library; they do what the C library does
// unless a FaultyFileSystem is alive.

#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kelmo::test {

struct FileSystemFaults {
    int link = 0;       // the errno link gives; 0 for the kernel's own answer
    int renameat2 = 0;  // the same for renameat2
    // fsync of the file that is at this name at the time gives watched_fsync (0: the
    // kernel's own answer). Other files, folders and temporary names pass.
    std::filesystem::path watched{};
    int watched_fsync = 0;
    // When not empty, a racing writer creates link's new name with these bytes just
    // before link acts.
    std::string racer{};
    // When not 0, a file system whose names take at most this many bytes: open, link and
    // renameat2 refuse a longer path component with ENAMETOOLONG, as the kernel does.
    std::size_t name_max = 0;
    // When not 0, what pathconf says that limit is, rightly or not (some FUSE mounts say
    // 255 and take fewer).
    long said_name_max = 0;
};

// Sets the faults for its lifetime and records the calls that met them: "link",
// "renameat2", and "fsync" for the watched file.
class FaultyFileSystem {
public:
    explicit FaultyFileSystem(FileSystemFaults faults)
        : faults_(std::move(faults)), outer_(std::exchange(current_, this)) {}
    FaultyFileSystem(const FaultyFileSystem&) = delete;
    FaultyFileSystem& operator=(const FaultyFileSystem&) = delete;
    ~FaultyFileSystem() { current_ = outer_; }

    const std::vector<std::string>& calls() const { return calls_; }

    // For the stand-ins: nullptr when no faults are set.
    static FaultyFileSystem* current() { return current_; }
    const FileSystemFaults& faults() const { return faults_; }
    void record(std::string call) { calls_.push_back(std::move(call)); }

private:
    inline static FaultyFileSystem* current_ = nullptr;

    FileSystemFaults faults_;
    FaultyFileSystem* outer_;
    std::vector<std::string> calls_;
};

}  // namespace kelmo::test
