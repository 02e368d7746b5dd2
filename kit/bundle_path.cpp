#include "bundle_path.hpp"

namespace DISTRHO {

std::string bundlePathOf(const std::string& modulePath, const char* separators)
{
    // Drop the file name, then its directory; what remains must end in "Contents".
    const size_t fileSep = modulePath.find_last_of(separators);
    if (fileSep == std::string::npos || fileSep == 0)
        return {};
    const size_t dirSep = modulePath.find_last_of(separators, fileSep - 1);
    if (dirSep == std::string::npos || dirSep == 0)
        return {};
    const std::string contents = modulePath.substr(0, dirSep);
    const size_t contentsSep = contents.find_last_of(separators);
    if (contentsSep == std::string::npos || contents.compare(contentsSep + 1, std::string::npos, "Contents") != 0)
        return {};
    return contents.substr(0, contentsSep);
}

}  // namespace DISTRHO
