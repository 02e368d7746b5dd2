// printf-style formatting into a string, for the host harness and lz3-check.
#pragma once

#include <string>

namespace lz3host {

std::string format(const char* fmt, ...)
#if defined(__MINGW32__)
    __attribute__((format(gnu_printf, 1, 2)))
#else
    __attribute__((format(printf, 1, 2)))
#endif
    ;

} // namespace lz3host
