/*
 * Gathers output in a string that goes to the descriptor on a flush or at destruction. The buffer
 * has no put area, so characters come in through overflow or xsputn.
 */
#include "main/standard_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <streambuf>
#include <string>
#include <string_view>

namespace kelmo {
namespace {

// Collects everything up to the next flush, however long, and hands it to the descriptor
// in one write.
class WholeWrites final : public std::streambuf {
public:
    explicit WholeWrites(int fd) : fd_(fd) {}
    WholeWrites(const WholeWrites&) = delete;
    WholeWrites& operator=(const WholeWrites&) = delete;
    ~WholeWrites() override { sync(); }

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        return count;
    }

    int sync() override {
        std::string_view rest = pending_;
        int result = 0;
        // If 12 bytes are pending and a write takes 5, the next one offers the other 7; an
        // interrupted write is simply tried again.
        while (!rest.empty()) {
            const ssize_t written = ::write(fd_, rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                result = -1;
                break;
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        // Cleared after a failure too, so a later sync cannot send again what was already written.
        pending_.clear();
        return result;
    }

private:
    int fd_;
    std::string pending_;
};

}  // namespace

std::ostream& standard_output() {
    // Built before the stream and so destroyed after it, which keeps the stream's pointer valid.
    static WholeWrites buffer(STDOUT_FILENO);
    static std::ostream stream(&buffer);
    return stream;
}

}  // namespace kelmo
