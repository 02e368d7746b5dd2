# miniaudio is header-only and installed by the set-up script at /usr/include/miniaudio.h.
# The Windows build uses the same header (it is plain C with per-platform code inside).
find_path(MINIAUDIO_INCLUDE_DIR miniaudio.h
    PATHS /usr/include
    NO_CMAKE_FIND_ROOT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Miniaudio REQUIRED_VARS MINIAUDIO_INCLUDE_DIR)

if(Miniaudio_FOUND AND NOT TARGET Miniaudio::headers)
    # Only a copy of the header directory, so that no other Linux header leaks into
    # the Windows build through -I/usr/include.
    set(_ma_dir ${CMAKE_BINARY_DIR}/miniaudio-include)
    file(MAKE_DIRECTORY ${_ma_dir})
    configure_file(${MINIAUDIO_INCLUDE_DIR}/miniaudio.h ${_ma_dir}/miniaudio.h COPYONLY)
    add_library(Miniaudio::headers INTERFACE IMPORTED)
    set_target_properties(Miniaudio::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_ma_dir})
    # Only what the plug-in uses: devices and contexts, no codecs, graph or engine.
    set_property(TARGET Miniaudio::headers PROPERTY INTERFACE_COMPILE_DEFINITIONS
        MA_NO_DECODING MA_NO_ENCODING MA_NO_GENERATION MA_NO_RESOURCE_MANAGER
        MA_NO_NODE_GRAPH MA_NO_ENGINE
        # The backends the profiles use: WASAPI on Windows, PulseAudio on Linux, and
        # the custom backend through which the tests supply their devices.
        MA_ENABLE_ONLY_SPECIFIC_BACKENDS MA_ENABLE_WASAPI MA_ENABLE_PULSEAUDIO MA_ENABLE_CUSTOM)

    # lz3-check's WAV files: the encoder, which in miniaudio 0.11 needs its WAV decoder
    # too, and no devices. Never linked into a program beside the one above.
    add_library(Miniaudio::wav_headers INTERFACE IMPORTED)
    set_target_properties(Miniaudio::wav_headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_ma_dir})
    set_property(TARGET Miniaudio::wav_headers PROPERTY INTERFACE_COMPILE_DEFINITIONS
        MA_NO_DEVICE_IO MA_NO_FLAC MA_NO_MP3 MA_NO_GENERATION MA_NO_RESOURCE_MANAGER MA_NO_NODE_GRAPH MA_NO_ENGINE)
endif()
