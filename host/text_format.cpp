/*
 * Formats in two passes, one to measure and one to write; an empty or failed result gives an empty
 * string.
 */
#include "text_format.h"

#include <cstdarg>
#include <cstdio>

namespace lz3host {

std::string format(const char* fmt, ...)
{
    va_list args, again;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

} // namespace lz3host
