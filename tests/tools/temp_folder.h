// A private folder under /tmp for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace lz3check {

struct TempFolder
{
    TempFolder()
    {
        char name[] = "/tmp/lz3-check-test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

} // namespace lz3check
