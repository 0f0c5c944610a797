/*
 * Turns the built test images into patched copies, either as bytes, as a Firmware record for the
 * emulator or as a file on disk. A model name is looked up in one table, the image is read and its
 * size checked, and then the options are patched in and the padding is added. The record and the
 * file are both made from that same patched copy. Any failure on the way ends the program through
 * die, so callers get a usable result or none. TempDir provides a folder that lasts as long as the
 * object.
 */
#include "testfw/testfw.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>

namespace kelmo::testfw {
namespace {

struct ModelImage {
    std::string_view model;
    const Addresses* addresses;
    const char* path;
};

constexpr ModelImage kModels[] = {
    {"12C", &kAddresses12C, kImagePath12C},
    {"15C", &kAddresses15C, kImagePath15C},
    {"16C", &kAddresses16C, kImagePath16C},
};

// A broken test set-up should stop the test program at once, not fail one assertion.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "testfw: %s\n", message.c_str());
    std::abort();
}

// Returns a reference into the static table, so what addresses() hands out stays valid for the
// whole run. An unknown name ends the program.
const ModelImage& find_model(std::string_view model) {
    for (const auto& m : kModels)
        if (m.model == model) return m;
    die("no test firmware for model \"" + std::string(model) + "\"");
}

// Stores the low byte first, as the firmware reads it: 1234 becomes D2 04 00 00. The four bytes
// must already exist.
void put_word(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Each added byte depends on its absolute offset in the file, not on where the padding began. A
// length at or below the current size adds nothing.
void pad_to(std::vector<std::uint8_t>& bytes, std::size_t length) {
    bytes.reserve(length);
    for (std::size_t k = bytes.size(); k < length; ++k) bytes.push_back(pad_byte(k));
}

}  // namespace

const Addresses& addresses(std::string_view model) { return *find_model(model).addresses; }

std::string image_path(std::string_view model) { return find_model(model).path; }

std::vector<std::uint8_t> image(std::string_view model) {
    const char* path = find_model(model).path;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that did
    // not open gives an empty vector, which the check below catches.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || bytes.size() != kImageSize)
        die(std::string("cannot read the test firmware image ") + path + " (rebuild the tests)");
    return bytes;
}

std::vector<std::uint8_t> image(std::string_view model, const Options& options) {
    std::vector<std::uint8_t> bytes = image(model);
    if (options.extended_16c) put_word(bytes, kExtFlagOffset, kExtendedMarker);
    // Written even when it is 0, whereas the step count below is replaced only if one was given.
    put_word(bytes, kConfigOffset, options.config);
    if (options.many_steps) put_word(bytes, kManyStepsOffset, *options.many_steps);
    bytes[kPageTableOffset] = options.page0;
    // Shortening would cut off patched words near the end of the image; a length equal to the
    // image size is accepted and adds no padding.
    if (options.length < kImageSize) die("an image cannot be shorter than 114,688 bytes");
    pad_to(bytes, options.length);
    return bytes;
}

Firmware firmware(std::string_view model, const Options& options) {
    const std::vector<std::uint8_t> bytes = image(model, options);
    auto loaded = Firmware::from_bytes(image_path(model), std::span<const std::uint8_t>(bytes));
    if (!loaded) die("Firmware::from_bytes refused the " + std::string(model) + " test image: " + loaded.error().message());
    // The tests look up patches by offset in the record's data, so it must be byte for byte what
    // was passed in.
    if (loaded->data != bytes) die("Firmware::from_bytes did not keep the bytes of the " + std::string(model) + " test image");
    // The probe digests belong to the maker's builds, so identification never matches
    // this image; the record says what the emulator is to treat it as.
    Firmware fw = std::move(*loaded);
    fw.model = std::string(model);
    fw.runner = true;
    // The marker can be patched into any model's image, but only a 16C counts as extended.
    fw.extended_16c = model == "16C" && options.extended_16c;
    return fw;
}

std::filesystem::path write_image(const std::filesystem::path& path, std::string_view model, const Options& options) {
    const std::vector<std::uint8_t> bytes = image(model, options);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the check after it also catches a write that fails at the
    // very end.
    out.close();
    if (!out) die("cannot write " + path.string());
    return path;
}

TempDir::TempDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) die("no temporary folder: " + ec.message());
    // mkdtemp needs the six X at the end and replaces them in place, so pattern holds the real
    // folder name afterwards.
    std::string pattern = (base / "kelmo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a folder from " + pattern);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // leftovers in /tmp are harmless; a throwing destructor is not
}

}  // namespace kelmo::testfw
