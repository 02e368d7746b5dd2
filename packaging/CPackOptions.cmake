# Read by CPack for each generator in turn (CPACK_PROJECT_CONFIG_FILE): the zip of the
# Windows tree holds only the bundle, LZ3Input.vst3 at its top, where the installer
# stages the bundle and lz3-check.exe in folders of their own.
if(CPACK_GENERATOR STREQUAL "ZIP")
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_LZ3_ZIP_FILE_NAME})
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_INSTALL_CMAKE_PROJECTS ${CPACK_LZ3_ZIP_PROJECTS})
endif()
