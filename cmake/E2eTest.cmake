# End-to-end test programs: one Windows program that loads a real DLL
# under Wine next to the simulated PRYM.dll, run by CTest from the build's bin/
# folder (where the DLLs are).
#
# bsp_e2e_test(<name> SOURCES <file>... [MAIN] [TIMEOUT <seconds>]
#              [DEFINES <definition>...] [LIBS <library>...] [DEPENDS <target>...])
#   builds e2e_<name> and adds the test e2e.<name>. It sees the project's,
#   the tests', the simulator's and the platform library's headers and links
#   the simulated PRYM.dll's import library and GoogleTest (with its main()
#   under MAIN, otherwise the program has its own).
#
# bsp_plugin_e2e_test(<name> [SOURCES <file>...] [MAIN] [TIMEOUT <seconds>] [REAL_CLOCK])
#   the same for the item plug-in, in the 32-bit Windows build only: the
#   program finds the real out/tunerplug32.dll at PLUGIN_DLL_PATH (its Windows
#   path; Wine maps Z: to /) and the reference KORVA.dll through its import
#   library. SOURCES defaults to <name>_e2e_test.cpp. The plug-in waits on the
#   simulated board's clock (tests/e2e/board_clock.cpp), as natively, unless
#   REAL_CLOCK: then on kernel32's, in real time.
function(bsp_e2e_test name)
  cmake_parse_arguments(E "MAIN" "TIMEOUT" "SOURCES;DEFINES;LIBS;DEPENDS" ${ARGN})
  bsp_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}" ${E_SOURCES})
  add_executable(e2e_${name} ${sources})
  target_include_directories(e2e_${name} PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests"
    "${CMAKE_SOURCE_DIR}/sim/host" "${CMAKE_SOURCE_DIR}/sim/include" ${BSP_PLATFORM_INCLUDE})
  target_compile_definitions(e2e_${name} PRIVATE ${E_DEFINES})
  if(E_MAIN)
    set(gtest GTest::gtest_main)
  else()
    set(gtest GTest::gtest)
  endif()
  # The simulator's set-up exports come through its own import library; the
  # DLL then binds to the same PRYM.dll in this process.
  target_link_libraries(e2e_${name} PRIVATE ${E_LIBS} prym_sim ${gtest})
  add_dependencies(e2e_${name} prym_sim ${E_DEPENDS})
  add_test(NAME e2e.${name} COMMAND e2e_${name} WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  if(E_TIMEOUT)
    set_tests_properties(e2e.${name} PROPERTIES TIMEOUT ${E_TIMEOUT})
  endif()
endfunction()

function(bsp_plugin_e2e_test name)
  if(NOT (BSP_WINDOWS AND BSP_ARCH STREQUAL "i686" AND TARGET tunerplug32 AND TARGET korva_ref AND TARGET prym_sim))
    return()
  endif()
  cmake_parse_arguments(E "MAIN;REAL_CLOCK" "TIMEOUT" "SOURCES" ${ARGN})
  if(NOT E_SOURCES)
    set(E_SOURCES ${name}_e2e_test.cpp)
  endif()
  if(NOT E_REAL_CLOCK)
    file(RELATIVE_PATH clock "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests/e2e/board_clock.cpp")
    list(APPEND E_SOURCES "${clock}")
  endif()
  set(main)
  if(E_MAIN)
    set(main MAIN)
  endif()
  set(timeout)
  if(E_TIMEOUT)
    set(timeout TIMEOUT ${E_TIMEOUT})
  endif()
  bsp_e2e_test(${name} SOURCES ${E_SOURCES} ${main} ${timeout}
    DEFINES "PLUGIN_DLL_PATH=\"Z:${BSP_OUT_DIR}/tunerplug32.dll\""
    LIBS korva_ref DEPENDS tunerplug32)
endfunction()
