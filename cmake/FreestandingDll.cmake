# Helpers for the three Windows DLLs, which link no C or C++
# run-time, import the driver library and the host library by plain names, and
# import from kernel32 only what they call.

if(BSP_WINDOWS)
  # Import libraries built from .def files. The 32-bit .def files carry the
  # stdcall decoration that the compiler emits (GetPortVal@12); dlltool -k
  # removes it from the import names, so the DLL imports "GetPortVal".
  function(bsp_import_library target dll deffile)
    set(def "${deffile}")
    if(BSP_ARCH STREQUAL "x86_64")
      # 64-bit Windows has one calling convention and no decoration.
      file(READ "${deffile}" text)
      string(REGEX REPLACE "@[0-9]+" "" text "${text}")
      set(def "${CMAKE_BINARY_DIR}/imports/${target}.def")
      file(WRITE "${def}" "${text}")
    endif()
    set(lib "${CMAKE_BINARY_DIR}/imports/lib${target}.a")
    add_custom_command(OUTPUT "${lib}"
      COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/imports"
      COMMAND ${BSP_DLLTOOL} -d "${def}" -D ${dll} -l "${lib}" -k
      DEPENDS "${deffile}"
      COMMENT "Import library for ${dll}")
    add_custom_target(${target}_gen DEPENDS "${lib}")
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${lib}")
    add_dependencies(${target} ${target}_gen)
  endfunction()

  bsp_import_library(bsp_import_prym PRYM.dll "${CMAKE_SOURCE_DIR}/platform/def/PRYM.def")
  bsp_import_library(bsp_import_korva KORVA.dll "${CMAKE_SOURCE_DIR}/platform/def/KORVA.def")

  # How the three shipped DLLs are compiled and linked. The smallest choice
  # with every test passing (measured; the table is in README.md): -Os with
  # link-time optimisation. With LTO the code is generated at the link step,
  # so the code-generation flags go there too.
  set(BSP_DLL_OPT "-Os" CACHE STRING "Optimisation flag of the shipped DLLs (-O2, -Os, ...)")
  option(BSP_DLL_LTO "Link-time optimisation of the shipped DLLs" ON)

  # bsp_freestanding_dll(target [ENTRY symbol])
  # Makes target a DLL without run-time library: no CRT start-up, no libstdc++,
  # no exceptions or RTTI, memset/memcpy from platform/win/freestanding.cpp,
  # 64-bit arithmetic helpers from the static libgcc. Without ENTRY the DLL has
  # no entry point at all (AddressOfEntryPoint 0). Link the import libraries
  # (bsp_import_prym, bsp_import_korva) yourself; kernel32 is added last.
  function(bsp_freestanding_dll target)
    cmake_parse_arguments(ARG "" "ENTRY" "" ${ARGN})
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_include_directories(${target} PRIVATE ${BSP_PLATFORM_INCLUDE})
    set(codegen -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables
      -ffunction-sections -fdata-sections ${BSP_DLL_OPT} -g)
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
      ${codegen})
    if(BSP_DLL_LTO)
      target_compile_options(${target} PRIVATE -flto)
      target_link_options(${target} PRIVATE -flto ${codegen} -fno-exceptions -fno-rtti)
    endif()
    if(ARG_ENTRY)
      set(entry "-Wl,-e,${ARG_ENTRY}")
    else()
      set(entry "-Wl,-e,0")
    endif()
    target_link_options(${target} PRIVATE -nostdlib -static-libgcc -Wl,--gc-sections ${entry})
    target_link_libraries(${target} PRIVATE kernel32 gcc)
  endfunction()

  # bsp_ship_dll(target DESCRIPTION text [MARKER text])
  # Makes target a shipped DLL: a version resource from the package's VERSION
  # (file and product version, DESCRIPTION, the package's name); after each
  # link the debug information goes to out/debug/<name>.dll.debug, the DLL is
  # stripped of it and of its symbol table and keeps a debug link to that file
  # (so that addr2line or a debugger finds the lines of a crash address), the
  # module's MARKER goes into the DOS stub, and the result is copied to out/.
  # The stripped file stays in the build's bin/ folder as well, so the Windows
  # tests run what ships.
  function(bsp_ship_dll target)
    cmake_parse_arguments(ARG "" "DESCRIPTION;MARKER" "" ${ARGN})
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    set(BSP_RC_NAME ${name})
    set(BSP_RC_FILE ${name}.dll)
    set(BSP_RC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(rc "${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc")
    set(res "${CMAKE_CURRENT_BINARY_DIR}/${name}_version.res.o")
    configure_file("${CMAKE_SOURCE_DIR}/cmake/version.rc.in" "${rc}" @ONLY)
    # windres directly: the project's compile options are not its options.
    add_custom_command(OUTPUT "${res}"
      COMMAND ${BSP_WINDRES} -O coff -i "${rc}" -o "${res}"
      DEPENDS "${rc}"
      COMMENT "Version resource of ${name}.dll")
    set_source_files_properties("${res}" PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
    target_sources(${target} PRIVATE "${res}")

    set(debug "${BSP_OUT_DIR}/debug/${name}.dll.debug")
    set(mark)
    if(ARG_MARKER)
      add_dependencies(${target} stubmark_host)
      set(mark COMMAND "${CMAKE_BINARY_DIR}/host/stubmark" "$<TARGET_FILE:${target}>" "${ARG_MARKER}")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory "${BSP_OUT_DIR}/debug"
      COMMAND ${BSP_OBJCOPY} --only-keep-debug "$<TARGET_FILE:${target}>" "${debug}"
      COMMAND ${BSP_OBJCOPY} --strip-all "--add-gnu-debuglink=${debug}" "$<TARGET_FILE:${target}>"
      ${mark}
      COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>" "${BSP_OUT_DIR}/${name}.dll"
      COMMENT "Shipping ${name}.dll: out/${name}.dll (stripped), out/debug/${name}.dll.debug"
      VERBATIM)
  endfunction()
endif()
