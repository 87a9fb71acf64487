# Cross build for 32-bit Windows with mingw-w64 (posix thread model, which the
# test programs need for GoogleTest; the DLLs link no run-time at all).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BSP_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
