#pragma once

// DPF's String (the text type at the kit's boundary), used as Debian installs it. Its
// internal checks are routed to the kit's diagnostics, so they carry the "[dpf] " mark.
#include "distrho/src/DistrhoDefines.h"

#include "diagnostics.hpp"

#undef DISTRHO_SAFE_ASSERT
#undef DISTRHO_SAFE_ASSERT_RETURN
#undef DISTRHO_SAFE_ASSERT_UINT
#define DISTRHO_SAFE_ASSERT(cond) \
    if (__builtin_expect(!(cond), 0)) ::DISTRHO::kitCheckFailed(#cond, __FILE__, __LINE__);
#define DISTRHO_SAFE_ASSERT_RETURN(cond, ret) KIT_CHECK_RETURN(cond, ret)
#define DISTRHO_SAFE_ASSERT_UINT(cond, value) \
    if (__builtin_expect(!(cond), 0)) ::DISTRHO::kitCheckFailedValue(#cond, __FILE__, __LINE__, value);

#include "distrho/extra/String.hpp"
