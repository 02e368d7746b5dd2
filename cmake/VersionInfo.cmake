# lz3_version_info(TARGET DESCRIPTION): gives a Windows program or DLL the version
# resource of packaging/version_info.rc.in, which Windows shows in the file's properties.
# Does nothing on other platforms.
function(lz3_version_info target description)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(type ${target} TYPE)
    get_target_property(suffix ${target} SUFFIX)
    if(type STREQUAL "EXECUTABLE")
        set(LZ3_FILE_TYPE VFT_APP)
        set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
    else()
        set(LZ3_FILE_TYPE VFT_DLL)
    endif()
    set(LZ3_FILE_DESCRIPTION ${description})
    set(LZ3_INTERNAL_NAME ${target})
    set(LZ3_ORIGINAL_FILENAME ${target}${suffix})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/version_info.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # The resource reads the names and the version from the plug-in's configuration.
    target_link_libraries(${target} PRIVATE plugin_info)
endfunction()
