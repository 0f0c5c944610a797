#include "firmware/digest.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace kelmo {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string to_hex(const unsigned char* digest, unsigned int length) {
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHexDigits[digest[i] >> 4]);
        text.push_back(kHexDigits[digest[i] & 0x0F]);
    }
    return text;
}

// A digest that libcrypto refuses (say, MD5 under a FIPS-only configuration) leaves
// no honest record to build, so this is the one place the reader gives up the process.
[[noreturn]] void digest_unavailable(const char* name) {
    std::fprintf(stderr, "kelmo: libcrypto could not compute %s\n", name);
    std::abort();
}

std::string digest_hex(std::span<const std::uint8_t> bytes, const EVP_MD* md, const char* name) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (md == nullptr || EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1) {
        digest_unavailable(name);
    }
    return to_hex(digest, length);
}

}  // namespace

std::string md5_hex(std::span<const std::uint8_t> bytes) { return digest_hex(bytes, EVP_md5(), "MD5"); }

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    return digest_hex(bytes, EVP_sha256(), "SHA-256");
}

}  // namespace kelmo
