/*
 * Turns failed checks and errors into single marked lines of text. Each public function formats
 * through writeLine onto one of two streams, which are picked on the first call and then kept.
 */
#include "diagnostics.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace DISTRHO {

namespace {

struct Streams {
    FILE* checks;
    FILE* errors;
};

// Append mode keeps the lines already in the file.
FILE* openCapture(const char* path, FILE* fallback)
{
    FILE* const file = std::fopen(path, "a");
    return file != nullptr ? file : fallback;
}

// Chosen once per process; the capture files stay open for its whole life.
const Streams& streams()
{
    // A local static is initialised once even when several threads arrive together, and later
    // changes to the environment variable have no effect.
    static const Streams chosen = [] {
        if (std::getenv("DPF_CAPTURE_CONSOLE_OUTPUT") == nullptr)
            return Streams{stderr, stderr};
        return Streams{openCapture("/tmp/dpf.stderr2.log", stderr), openCapture("/tmp/dpf.stderr.log", stderr)};
    }();
    return chosen;
}

// Cuts at the last separator of either kind, so "src/kit/a.cpp" gives "a.cpp"; a path without one
// is returned whole.
const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// One line per call, written in one piece so that lines of different threads do not mix.
void writeLine(FILE* stream, const char* format, va_list args)
{
    // Messages longer than 1023 characters are cut, never written past the buffer.
    char text[1024];
    std::vsnprintf(text, sizeof(text), format, args);
    std::fprintf(stream, "[dpf] %s\n", text);
    // Flushed at once so that the line is not lost in the buffer if the process crashes.
    std::fflush(stream);
}

// Declared apart from its definition because GCC does not accept the attribute after the parameter
// list of a definition.
void writeLine(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writeLine(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writeLine(stream, format, args);
    va_end(args);
}

}  // namespace

void kitCheckFailed(const char* condition, const char* file, int line) noexcept
{
    writeLine(streams().checks, "assertion failure: \"%s\" in file %s, line %i", condition, baseName(file), line);
}

void kitCheckFailedValue(const char* condition, const char* file, int line, long long value) noexcept
{
    writeLine(streams().checks, "assertion failure: \"%s\" in file %s, line %i, value %lld", condition,
              baseName(file), line, value);
}

void kitError(const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    writeLine(streams().errors, format, args);
    va_end(args);
}

}  // namespace DISTRHO
