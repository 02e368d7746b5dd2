// Where lz3-check finds the module it loads.
#pragma once

#include <string>
#include <vector>

namespace lz3check {

constexpr char kBundleName[] = "LZ3Input.vst3";

// The folders searched for the bundle when none is given, in order: the program's
// folder, the folder above it, then the standard VST3 folders.
std::vector<std::string> bundleFolders();

// The module file of the first folder that holds the bundle with its module for this
// platform, or empty. Every path looked at is added to `tried`.
std::string findModule(const std::vector<std::string>& folders, std::vector<std::string>& tried);

// The module file of a bundle or module path given by the user, or empty when there
// is none; the path looked at is added to `tried`.
std::string moduleAt(const std::string& path, std::vector<std::string>& tried);

} // namespace lz3check
