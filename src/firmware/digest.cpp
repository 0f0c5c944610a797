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

// Every Nettle hash has the same three steps, on a context of its own type.
template <std::size_t DigestSize, typename Context>
std::string hex_digest(std::span<const std::uint8_t> bytes, void (*init)(Context*),
                       void (*update)(Context*, std::size_t, const std::uint8_t*),
                       void (*finish)(Context*, std::size_t, std::uint8_t*)) {
    std::uint8_t digest[DigestSize];
    Context context;
    init(&context);
    update(&context, bytes.size(), bytes.data());
    finish(&context, sizeof digest, digest);
    return to_hex(digest);
}

}  // namespace

std::string md5_hex(std::span<const std::uint8_t> bytes) {
    return hex_digest<MD5_DIGEST_SIZE>(bytes, md5_init, md5_update, md5_digest);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    return hex_digest<SHA256_DIGEST_SIZE>(bytes, sha256_init, sha256_update, sha256_digest);
}

}  // namespace kelmo
