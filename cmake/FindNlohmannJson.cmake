# nlohmann/json is header-only and installed by the set-up script under /usr/include.
# The Windows build uses the same headers.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp
    PATHS /usr/include
    NO_CMAKE_FIND_ROOT_PATH)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(NlohmannJson REQUIRED_VARS NLOHMANN_JSON_INCLUDE_DIR)

if(NlohmannJson_FOUND AND NOT TARGET NlohmannJson::headers)
    # Only a copy of its own folder, so that no other Linux header leaks into the
    # Windows build through -I/usr/include.
    set(_json_dir ${CMAKE_BINARY_DIR}/nlohmann-include)
    file(COPY ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${_json_dir})
    add_library(NlohmannJson::headers INTERFACE IMPORTED GLOBAL)
    set_target_properties(NlohmannJson::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_json_dir})
endif()
