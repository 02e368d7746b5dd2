#pragma once

// The kit's own diagnostic lines. Each begins with "[dpf] " and goes to standard error.
// When the environment variable DPF_CAPTURE_CONSOLE_OUTPUT is set, failed checks are
// appended to /tmp/dpf.stderr2.log and other errors to /tmp/dpf.stderr.log instead (a
// file that cannot be opened leaves its lines on standard error).

namespace DISTRHO {

// A failed internal check: names the condition, the source file and the line.
void kitCheckFailed(const char* condition, const char* file, int line) noexcept;
void kitCheckFailedValue(const char* condition, const char* file, int line, long long value) noexcept;

void kitError(const char* format, ...) noexcept __attribute__((format(printf, 1, 2)));

}  // namespace DISTRHO

// Checks that never stop the host: a failure writes one line and answers `ret`.
#define KIT_CHECK_RETURN(cond, ret)                                       \
    if (__builtin_expect(!(cond), 0)) {                                   \
        ::DISTRHO::kitCheckFailed(#cond, __FILE__, __LINE__);             \
        return ret;                                                       \
    }
#define KIT_CHECK_VALUE_RETURN(cond, value, ret)                                                  \
    if (__builtin_expect(!(cond), 0)) {                                                           \
        ::DISTRHO::kitCheckFailedValue(#cond, __FILE__, __LINE__, static_cast<long long>(value)); \
        return ret;                                                                               \
    }
