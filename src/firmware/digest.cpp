#include "firmware/digest.hpp"

// Nettle's digest functions need no library set-up on first use (OpenSSL's EVP set-up took
// longer than hashing the largest firmware file), and none of them is deprecated.
#include <nettle/md5.h>
#include <nettle/sha2.h>

namespace kelmo {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string to_hex(std::span<const std::uint8_t> digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(kHexDigits[byte >> 4]);
        text.push_back(kHexDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace

std::string md5_hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[MD5_DIGEST_SIZE];
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, bytes.size(), bytes.data());
    md5_digest(&context, sizeof digest, digest);
    return to_hex(digest);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), bytes.data());
    sha256_digest(&context, sizeof digest, digest);
    return to_hex(digest);
}

}  // namespace kelmo
