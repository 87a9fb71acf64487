# tunerctl serve: the monitoring server over cpp-httplib. Debian's
# libcpp-httplib-dev is a header and a shared library built with the
# definitions its pkg-config file gives, on which the header's classes depend;
# the library is built for this machine only, so the server is part of the
# native tunerctl.
find_package(PkgConfig REQUIRED)
pkg_check_modules(BSP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(Threads REQUIRED)

# The page's files, built into the program (serve/web_assets.h).
set(BSP_WEB_DIR "${CMAKE_CURRENT_SOURCE_DIR}/web")
set(BSP_WEB_FILES index.html app.js style.css)
list(TRANSFORM BSP_WEB_FILES PREPEND "${BSP_WEB_DIR}/" OUTPUT_VARIABLE BSP_WEB_PATHS)
set(BSP_WEB_ASSETS "${CMAKE_CURRENT_BINARY_DIR}/web_assets.cpp")
add_custom_command(OUTPUT "${BSP_WEB_ASSETS}"
  COMMAND ${CMAKE_COMMAND} "-DOUT=${BSP_WEB_ASSETS}" "-DFOLDER=${BSP_WEB_DIR}" "-DFILES=${BSP_WEB_FILES}"
          -P "${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake"
  DEPENDS ${BSP_WEB_PATHS} "${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake"
  COMMENT "Embedding the monitoring page" VERBATIM)

# The server without the board, for the tunerctl program and its tests
# (BSP_SERVE_SOURCES and BSP_SERVE_TESTS: the source lists of
# tools/tunerctl/CMakeLists.txt).
add_library(bsp_tunerctl_serve STATIC ${BSP_SERVE_SOURCES} "${BSP_WEB_ASSETS}")
target_include_directories(bsp_tunerctl_serve SYSTEM PUBLIC "${BSP_JSON_INCLUDE}")
target_link_libraries(bsp_tunerctl_serve PUBLIC bsp_tool_common PkgConfig::BSP_HTTPLIB Threads::Threads)

# The server's parts, and tunerctl serve as a program over 127.0.0.1: every
# document, the guarded change, bad requests, memory over many requests and
# the page in headless Chromium (its screenshots stay in serve-page/ of the
# build tree).
find_program(BSP_CHROMIUM NAMES chromium chromium-browser)
if(NOT BSP_CHROMIUM)
  message(FATAL_ERROR "chromium is missing: install the Debian package chromium (./run setup does)")
endif()
add_executable(unit_serve ${BSP_SERVE_TESTS})
target_link_libraries(unit_serve PRIVATE bsp_tunerctl_serve GTest::gtest_main)
target_compile_definitions(unit_serve PRIVATE "TUNERCTL_BINARY=\"$<TARGET_FILE:tunerctl>\""
                           "CHROMIUM_BINARY=\"${BSP_CHROMIUM}\""
                           "SERVE_PAGE_DIR=\"${CMAKE_BINARY_DIR}/serve-page\"")
add_dependencies(unit_serve tunerctl)
gtest_discover_tests(unit_serve TEST_PREFIX "serve." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 150)
