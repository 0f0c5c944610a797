#pragma once

#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace kelmo {

// An error message with an ordered chain of underlying causes, outermost first.
// Library code passes errors up unchanged; only the front end adds context.
class Error {
public:
    explicit Error(std::string message, std::vector<std::string> causes = {})
        : message_(std::move(message)), causes_(std::move(causes)) {}

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }

    // Wraps this error beneath a new message: the old message becomes the first cause.
    Error context(std::string message) const {
        std::vector<std::string> causes;
        causes.reserve(causes_.size() + 1);
        causes.push_back(message_);
        causes.insert(causes.end(), causes_.begin(), causes_.end());
        return Error(std::move(message), std::move(causes));
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}

}  // namespace kelmo
