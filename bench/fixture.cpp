#include "fixture.hpp"

#include "testfw/testfw.hpp"

namespace kelmo::bench {
namespace {

testfw::Options padded() {
    testfw::Options options;
    options.length = kImageFileSize;
    return options;
}

}  // namespace

const Firmware& padded_firmware() {
    static const Firmware firmware = testfw::firmware(kModel, padded());
    return firmware;
}

const std::string& padded_image_file() {
    static const testfw::TempDir folder;
    static const std::string path =
        testfw::write_image(folder / "padded.bin", kModel, padded()).string();
    return path;
}

}  // namespace kelmo::bench
