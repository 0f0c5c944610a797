/*
 * Builds the padded test firmware on first use and hands out the same object on every later call,
 * so the cost of making it is paid once and the references stay valid until exit.
 */
#include "fixture.hpp"

#include <cstdint>

#include "testfw/testfw.hpp"

namespace kelmo::bench {
namespace {

testfw::Options padded(std::uint32_t config = 0) {
    testfw::Options options;
    options.length = kImageFileSize;
    options.config = config;
    return options;
}

}  // namespace

const Firmware& padded_firmware() {
    static const Firmware firmware = testfw::firmware(kModel, padded());
    return firmware;
}

const Firmware& padded_hold_at_once_firmware() {
    static const Firmware firmware = testfw::firmware(kModel, padded(testfw::kHoldAtOnce));
    return firmware;
}

const std::string& padded_image_file() {
    // Declared before path, whose initialiser needs the folder.
    static const testfw::TempDir folder;
    static const std::string path =
        testfw::write_image(folder / "padded.bin", kModel, padded()).string();
    return path;
}

}  // namespace kelmo::bench
