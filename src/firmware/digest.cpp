#include "firmware/digest.hpp"

// The digest routines themselves rather than EVP: EVP's first use reads the OpenSSL
// configuration, starts a provider and builds its name map, twice the work of hashing the
// largest firmware file and more than all the rest of `kelmo --info`. OpenSSL 3 marks
// these routines deprecated but still ships them, and no provider configuration can
// refuse them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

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

}  // namespace

std::string md5_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5_CTX context;
    MD5_Init(&context);
    MD5_Update(&context, bytes.data(), bytes.size());
    MD5_Final(digest, &context);
    return to_hex(digest, sizeof digest);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    SHA256_Init(&context);
    SHA256_Update(&context, bytes.data(), bytes.size());
    SHA256_Final(digest, &context);
    return to_hex(digest, sizeof digest);
}

}  // namespace kelmo
