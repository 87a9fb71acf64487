# tunerctl serve: the monitoring server, its route table over one transport
# per build. Natively that is cpp-httplib: Debian's libcpp-httplib-dev is a
# header and a shared library built with the definitions its pkg-config file
# gives, on which the header's classes depend, and the library is built for
# this machine only. The Windows tunerctl.exe (32-bit build) has Boost.Beast
# over Asio instead, header-only, from Debian's libboost-dev.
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
# (the BSP_SERVE_* source lists of tools/tunerctl/CMakeLists.txt).
if(BSP_WINDOWS)
  list(APPEND BSP_SERVE_SOURCES ${BSP_SERVE_BEAST})
else()
  list(APPEND BSP_SERVE_SOURCES ${BSP_SERVE_HTTPLIB})
endif()
add_library(bsp_tunerctl_serve STATIC ${BSP_SERVE_SOURCES} "${BSP_WEB_ASSETS}")
target_include_directories(bsp_tunerctl_serve SYSTEM PUBLIC "${BSP_JSON_INCLUDE}")
target_link_libraries(bsp_tunerctl_serve PUBLIC bsp_tool_common Threads::Threads)
if(BSP_WINDOWS)
  # Only Boost on the include path: /usr/include itself would put glibc's
  # headers before mingw-w64's.
  find_path(BSP_BOOST_ROOT boost/beast.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT BSP_BOOST_ROOT)
    message(FATAL_ERROR "Boost is missing: install the Debian package libboost-dev (./run setup does)")
  endif()
  set(BSP_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/boost-include")
  file(MAKE_DIRECTORY "${BSP_BOOST_INCLUDE}")
  file(CREATE_LINK "${BSP_BOOST_ROOT}/boost" "${BSP_BOOST_INCLUDE}/boost" SYMBOLIC)
  target_include_directories(bsp_tunerctl_serve SYSTEM PRIVATE "${BSP_BOOST_INCLUDE}")
  # Windows 7 and later (Asio's default otherwise is XP), Winsock and the
  # socket extensions Asio's acceptor uses.
  target_compile_definitions(bsp_tunerctl_serve PRIVATE _WIN32_WINNT=0x0601)
  target_link_libraries(bsp_tunerctl_serve PUBLIC ws2_32 mswsock bcrypt)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(BSP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(bsp_tunerctl_serve PUBLIC PkgConfig::BSP_HTTPLIB)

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

# The same program and page tests against tunerctl.exe serve under Wine: run
# by the 32-bit Windows build's tests (tools/tunerctl/CMakeLists.txt), which
# name tunerctl.exe and the Wine runner. The page's screenshots stay in
# serve-page-wine/ of this build tree.
add_executable(unit_serve_wine ${BSP_SERVE_WINE_TESTS})
target_link_libraries(unit_serve_wine PRIVATE bsp_tunerctl_serve GTest::gtest)
target_compile_definitions(unit_serve_wine PRIVATE "TUNERCTL_BINARY=\"$<TARGET_FILE:tunerctl>\""
                           "CHROMIUM_BINARY=\"${BSP_CHROMIUM}\""
                           "SERVE_PAGE_DIR=\"${CMAKE_BINARY_DIR}/serve-page-wine\"")
