/*
 * Lists the folders to search and turns a folder or a user's path into the path of an existing
 * module file. Each attempt goes through moduleAt, which records it in `tried` whether or not it
 * exists, so a failed search can be reported place by place.
 */
#include "bundle_search.h"

#include "module.h"
#include "platform.h"

namespace lz3check {

std::vector<std::string> bundleFolders()
{
    const std::string own = programFolder();
    std::vector<std::string> folders = {own, parentFolder(own)};
    for (const std::string& folder : standardBundleFolders())
        folders.push_back(folder);
    return folders;
}

std::string moduleAt(const std::string& path, std::vector<std::string>& tried)
{
    std::string trimmed = path;
    // A lone slash stays, so the root folder does not become an empty path.
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\'))
        trimmed.pop_back();
    const std::string module = lz3host::Module::modulePath(trimmed);
    tried.push_back(module);
    return pathExists(module) ? module : std::string();
}

std::string findModule(const std::vector<std::string>& folders, std::vector<std::string>& tried)
{
    for (const std::string& folder : folders)
    {
        const std::string module = moduleAt(joinPath(folder, kBundleName), tried);
        if (!module.empty())
            return module;
    }
    return std::string();
}

} // namespace lz3check
