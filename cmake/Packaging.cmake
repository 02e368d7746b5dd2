# The packages users install, described once with CPack: on Windows an NSIS installer
# and a zip of the bundle, on Linux a Debian package. Each holds this tree's bundle,
# and the installer and the Debian package lz3-check too, as the install components
# `bundle` and `tool` lay them out. `cmake --build TREE --target package` leaves them
# in TREE/packages.
#
# Each platform's package holds its own tree's bundle: moduleinfo.json and the snapshot
# names carry the class id as that platform's factory answers it, which differs between
# Windows and Linux, so one file cannot serve both.
set(CPACK_PACKAGE_NAME LZ3Input)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VST3 plug-in that brings the Orbask Selvora LZ-3's audio into a host")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# The built files as they are, so that a package places the same bundle as dist/.
set(CPACK_STRIP_FILES OFF)

if(WIN32)
    set(CPACK_GENERATOR NSIS ZIP)
    set(CPACK_PACKAGE_FILE_NAME LZ3Input-${PROJECT_VERSION}-win64-setup)
    set(CPACK_NSIS_DISPLAY_NAME "Orbask Selvora LZ-3 Input")
    set(CPACK_PACKAGE_INSTALL_DIRECTORY LZ3Input)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY LZ3Input)
    # Staged as the installer places them: the bundle into Common Files\VST3, the tool
    # into its Program Files folder.
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};bundle;/VST3"
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};tool;/LZ3Input")
    # CPack's own template installs everything into one folder; this project's
    # (packaging/NSIS.template.in) puts the bundle where hosts look for it.
    list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging)
    # The zip holds the bundle alone, to be unpacked into a VST3 folder; what differs
    # from the installer is set per generator in packaging/CPackOptions.cmake.
    set(CPACK_LZ3_ZIP_FILE_NAME LZ3Input-${PROJECT_VERSION}-win64)
    set(CPACK_LZ3_ZIP_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};bundle;/")
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackOptions.cmake)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_PACKAGE_NAME lz3input)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER Vantrel)
    # The first line of the description is the summary above.
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Put on a track, it records a connected Orbask Selvora LZ-3 USB audio device
through PulseAudio or PipeWire and plays it on its output at the host's sample
rate. The bundle goes to /usr/lib/vst3, where hosts look; lz3-check runs the
plug-in outside a host and reports what it sees.")
    # The libraries the module and lz3-check link, found by dpkg-shlibdeps, and the
    # PulseAudio client library, which miniaudio opens at run time.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS libpulse0)
    # Each component's folder in the package (the prefix comes after it, so it is "/").
    set(CPACK_PACKAGING_INSTALL_PREFIX /)
    set(CPACK_INSTALL_CMAKE_PROJECTS
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};bundle;/usr/lib/vst3"
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};tool;/usr/bin"
        "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/usr/share/doc/lz3input")
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME copyright COMPONENT debian EXCLUDE_FROM_ALL)
endif()

include(CPack)
