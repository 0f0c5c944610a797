// Link-time stand-ins for open, link, renameat2, fsync and pathconf: the test program's own
// definitions win over the C library's, so kelmo_session's calls land here. Without faults
// set each one is the bare system call, which is all the C library's version does, or for
// pathconf the C library's own.

// Fortified headers define open inline, which would clash with the stand-in below.
#undef _FORTIFY_SOURCE

#include "file_system_faults.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <initializer_list>
#include <string_view>

namespace kelmo::test {
namespace {

int fail_with(int error_number) {
    errno = error_number;
    return -1;
}

void write_as_racer(const char* path, std::string_view bytes) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
}

// Whether a path has a component longer than the limit.
bool component_too_long(std::string_view path, std::size_t limit) {
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (path.substr(0, slash).size() > limit) return true;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return false;
}

// Whether the faulty file system's name limit refuses any of the paths.
bool name_too_long(std::initializer_list<const char*> paths) {
    const FaultyFileSystem* fs = FaultyFileSystem::current();
    if (fs == nullptr || fs->faults().name_max == 0) return false;
    return std::any_of(paths.begin(), paths.end(), [&](const char* path) {
        return component_too_long(path, fs->faults().name_max);
    });
}

bool is_file_at(int fd, const std::filesystem::path& path) {
    struct stat open_file {};
    struct stat named {};
    return !path.empty() && ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace
}  // namespace kelmo::test

using kelmo::test::FaultyFileSystem;

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (kelmo::test::name_too_long({path})) return kelmo::test::fail_with(ENAMETOOLONG);
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int link(const char* from, const char* to) {
    FaultyFileSystem* fs = FaultyFileSystem::current();
    if (fs != nullptr) {
        fs->record("link");
        if (!fs->faults().racer.empty()) kelmo::test::write_as_racer(to, fs->faults().racer);
        if (fs->faults().link != 0) return kelmo::test::fail_with(fs->faults().link);
        if (kelmo::test::name_too_long({from, to})) return kelmo::test::fail_with(ENAMETOOLONG);
    }
    return static_cast<int>(::syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned int flags) {
    FaultyFileSystem* fs = FaultyFileSystem::current();
    if (fs != nullptr) {
        fs->record("renameat2");
        if (fs->faults().renameat2 != 0) return kelmo::test::fail_with(fs->faults().renameat2);
        if (kelmo::test::name_too_long({from, to})) return kelmo::test::fail_with(ENAMETOOLONG);
    }
    return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, flags));
}

extern "C" int fsync(int fd) {
    FaultyFileSystem* fs = FaultyFileSystem::current();
    if (fs != nullptr && kelmo::test::is_file_at(fd, fs->faults().watched)) {
        fs->record("fsync");
        if (fs->faults().watched_fsync != 0) {
            return kelmo::test::fail_with(fs->faults().watched_fsync);
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" long pathconf(const char* path, int name) {
    FaultyFileSystem* fs = FaultyFileSystem::current();
    if (fs != nullptr && fs->faults().said_name_max != 0 && name == _PC_NAME_MAX) {
        return fs->faults().said_name_max;
    }
    using Pathconf = long (*)(const char*, int);
    static const auto library_pathconf =
        reinterpret_cast<Pathconf>(::dlsym(RTLD_NEXT, "pathconf"));
    return library_pathconf(path, name);
}
