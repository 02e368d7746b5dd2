#pragma once

// Kit-internal helpers shared by the VST3 objects: the class identifiers and text fields.

#include <cstddef>
#include <cstdint>

#include "pluginterfaces/base/funknown.h"

// The module's entry points are the only symbols it shows; the export lists of each
// platform name them.
#if defined(_WIN32)
#define KIT_EXPORT extern "C"
#else
#define KIT_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace DISTRHO {

// The plug-in (component) class and the controller class. Each identifier is four 32-bit
// words stored least significant byte first: the kit's mark 'DPF ', the kind ('clas' or
// 'ctrl'), the plug-in's unique id and its brand id. Word 2 stays 0 until the module is
// initialised.
extern Steinberg::TUID pluginClassId;
extern Steinberg::TUID controllerClassId;
void setClassIdUniqueWord(uint32_t uniqueId);

bool sameId(const Steinberg::TUID a, const Steinberg::TUID b);

// Text fields: 8-bit text truncated to fit with its NUL, and the same widened one UTF-16
// unit per byte.
void copyText(Steinberg::char8* field, const char* text, size_t fieldSize);
void copyText16(Steinberg::char16* field, const char* text, size_t fieldSize);

}  // namespace DISTRHO
