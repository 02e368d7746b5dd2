/*
 * Checks bundlePathOf against a table of module paths: a module in a directory directly below one
 * named exactly Contents yields the path above Contents, and the other layouts listed yield an
 * empty string.
 */
#include <gtest/gtest.h>

#include "bundle_path.hpp"

namespace DISTRHO {
namespace {

TEST(BundlePath, FoundTwoLevelsAboveTheModuleWhenThatIsContents)
{
    struct Case {
        const char* path;
        // Each character in it separates on its own, so "\\/" splits the Z: path at slashes and
        // the C: path at backslashes.
        const char* separators;
        const char* bundle;
    };
    const Case cases[] = {
        {"/home/u/.vst3/LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so", "/", "/home/u/.vst3/LZ3Input.vst3"},
        {"C:\\Program Files\\Common Files\\VST3\\LZ3Input.vst3\\Contents\\x86_64-win\\LZ3Input.vst3", "\\/",
         "C:\\Program Files\\Common Files\\VST3\\LZ3Input.vst3"},
        {"Z:/tmp/b.vst3/Contents/any name/m.vst3", "\\/", "Z:/tmp/b.vst3"},
        {"/plugins/LZ3Input.vst3/Contents/LZ3Input.so", "/", ""},       // one level only
        {"/plugins/LZ3Input.vst3/contents/x86_64-linux/m.so", "/", ""},  // case matters
        {"/plugins/MyContents/x86_64-linux/m.so", "/", ""},
        {"C:\\VST3\\LZ3Input.vst3", "\\/", ""},
        {"LZ3Input.so", "/", ""},
        {"", "/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bundlePathOf(c.path, c.separators), c.bundle) << c.path;
}

}  // namespace
}  // namespace DISTRHO
