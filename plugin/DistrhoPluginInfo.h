#pragma once

// Build-time configuration of the plug-in, read by the kit.

#include "lz3_version.h"

#define DISTRHO_PLUGIN_NAME  "Orbask Selvora LZ-3 Input"
#define DISTRHO_PLUGIN_BRAND "Vantrel"

// The version as the kit reads it, major.minor.micro in bits 16-23, 8-15 and 0-7
// (0.1.0 is 256), from the project's version in CMakeLists.txt.
#define DISTRHO_PLUGIN_VERSION ((LZ3_VERSION_MAJOR << 16) | (LZ3_VERSION_MINOR << 8) | LZ3_VERSION_PATCH)

// Four-character codes: the unique id names the plug-in, the brand id its maker; both
// go into the VST3 class identifiers.
#define DISTRHO_PLUGIN_UNIQUE_ID Lz3i
#define DISTRHO_PLUGIN_BRAND_ID  Vant

#define DISTRHO_PLUGIN_NUM_INPUTS  2
#define DISTRHO_PLUGIN_NUM_OUTPUTS 2

#define DISTRHO_PLUGIN_WANT_STATE       1
#define DISTRHO_PLUGIN_WANT_FULL_STATE  1
#define DISTRHO_PLUGIN_WANT_PROGRAMS    0
#define DISTRHO_PLUGIN_WANT_MIDI_INPUT  0
#define DISTRHO_PLUGIN_WANT_MIDI_OUTPUT 0
#define DISTRHO_PLUGIN_WANT_LATENCY     0
#define DISTRHO_PLUGIN_WANT_TIMEPOS     0
#define DPF_VST3_USES_SEPARATE_CONTROLLER 0

#define DISTRHO_PLUGIN_VST3_CATEGORIES "Fx"

// The editor: drawn with NanoVG over OpenGL, fixed size, with direct access to the
// plug-in object.
#define DISTRHO_PLUGIN_HAS_UI             1
#define DISTRHO_PLUGIN_WANT_DIRECT_ACCESS 1
#define DISTRHO_UI_USE_NANOVG             1
#define DISTRHO_UI_USER_RESIZABLE         0
#define DISTRHO_UI_DEFAULT_WIDTH          500
#define DISTRHO_UI_DEFAULT_HEIGHT         152
