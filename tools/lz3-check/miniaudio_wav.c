/* The translation unit of lz3-check's miniaudio: the WAV encoder, no devices. */
#define MINIAUDIO_IMPLEMENTATION
#include <miniaudio.h>
