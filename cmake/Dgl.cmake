# DGL, DPF's window and drawing library (pugl windows, NanoVG over OpenGL 2, the
# built-in DejaVu Sans), built as a static library from the sources that Debian's
# dpf-source installs. Its namespace is this plug-in's own: DGL's classes, and on
# Windows its window procedures, must not meet another DGL plug-in's in one host.
find_path(DPF_DGL_DIR dgl/src/Window.cpp
    PATHS /usr/share/dpf
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DPF_DGL_DIR)
    message(FATAL_ERROR "DGL sources not found (Debian package dpf-source); run scripts/setup.sh")
endif()

set(_dgl_src ${DPF_DGL_DIR}/dgl/src)
add_library(dgl STATIC
    ${_dgl_src}/Application.cpp
    ${_dgl_src}/ApplicationPrivateData.cpp
    ${_dgl_src}/Color.cpp
    ${_dgl_src}/EventHandlers.cpp
    ${_dgl_src}/Geometry.cpp
    ${_dgl_src}/ImageBase.cpp
    ${_dgl_src}/ImageBaseWidgets.cpp
    ${_dgl_src}/Layout.cpp
    ${_dgl_src}/Resources.cpp
    ${_dgl_src}/SubWidget.cpp
    ${_dgl_src}/SubWidgetPrivateData.cpp
    ${_dgl_src}/TopLevelWidget.cpp
    ${_dgl_src}/TopLevelWidgetPrivateData.cpp
    ${_dgl_src}/Widget.cpp
    ${_dgl_src}/WidgetPrivateData.cpp
    ${_dgl_src}/Window.cpp
    ${_dgl_src}/WindowPrivateData.cpp
    ${_dgl_src}/OpenGL.cpp
    ${_dgl_src}/NanoVG.cpp
    ${_dgl_src}/pugl.cpp
)
# Third-party code: its own warnings are not ours to fix, and its headers are included
# as system headers by the kit.
target_compile_options(dgl PRIVATE -w)
target_include_directories(dgl SYSTEM PUBLIC ${DPF_DGL_DIR})
target_include_directories(dgl PRIVATE ${_dgl_src} ${_dgl_src}/pugl-upstream/include)
target_compile_definitions(dgl PUBLIC
    DGL_OPENGL HAVE_OPENGL HAVE_DGL DGL_NAMESPACE=VantrelLz3InputDGL DONT_SET_USING_DGL_NAMESPACE
    DGL_FILE_BROWSER_DISABLED)
if(WIN32)
    target_link_libraries(dgl PUBLIC opengl32 gdi32)
else()
    target_compile_definitions(dgl PRIVATE HAVE_X11 HAVE_XCURSOR HAVE_XEXT HAVE_XSYNC HAVE_XRANDR)
    target_link_libraries(dgl PUBLIC GL X11 Xcursor Xext Xrandr ${CMAKE_DL_LIBS})
endif()
