# Helpers for the three Windows deliverables: DLLs that link no C or C++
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
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
      -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables
      -ffunction-sections -fdata-sections -O2)
    if(ARG_ENTRY)
      set(entry "-Wl,-e,${ARG_ENTRY}")
    else()
      set(entry "-Wl,-e,0")
    endif()
    target_link_options(${target} PRIVATE -nostdlib -static-libgcc -Wl,--gc-sections ${entry})
    target_link_libraries(${target} PRIVATE kernel32 gcc)
  endfunction()
endif()
