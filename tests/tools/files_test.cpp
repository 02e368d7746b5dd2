// Where lz3-check finds the bundle.
#include "bundle_search.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace lz3check {
namespace {

namespace fs = std::filesystem;

TEST(BundleSearch, TakesTheFirstFolderWithAWholeBundle)
{
    TempFolder root;
    const fs::path empty = root.path / "empty", hollow = root.path / "hollow", first = root.path / "first",
                   second = root.path / "second";
    for (const fs::path& folder : {empty, hollow, first, second})
        fs::create_directories(folder);
    // A bundle folder without the module for this platform does not count.
    fs::create_directories(hollow / "LZ3Input.vst3/Contents/x86_64-linux");
    for (const fs::path& folder : {first, second})
    {
        fs::create_directories(folder / "LZ3Input.vst3/Contents/x86_64-linux");
        std::ofstream(folder / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so") << "module";
    }

    std::vector<std::string> tried;
    const std::string found = findModule({empty.string(), hollow.string(), first.string(), second.string()}, tried);
    EXPECT_EQ(found, (first / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so").string());
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_EQ(tried[0], (empty / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so").string());

    tried.clear();
    EXPECT_EQ(findModule({empty.string()}, tried), "");
    EXPECT_EQ(tried.size(), 1u);

    // A given path: the bundle (with or without a final slash) or the module itself.
    const std::string module = (second / "LZ3Input.vst3/Contents/x86_64-linux/LZ3Input.so").string();
    EXPECT_EQ(moduleAt((second / "LZ3Input.vst3/").string(), tried), module);
    EXPECT_EQ(moduleAt(module, tried), module);
    EXPECT_EQ(moduleAt((hollow / "LZ3Input.vst3").string(), tried), "");
}

} // namespace
} // namespace lz3check
