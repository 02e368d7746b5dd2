#pragma once

#include <string>

namespace DISTRHO {

// The bundle that holds a module file: <bundle>/Contents/<any directory>/<module file>.
// Empty when the path does not have that shape. `separators` lists the characters that
// separate path components on the platform.
std::string bundlePathOf(const std::string& modulePath, const char* separators);

}  // namespace DISTRHO
