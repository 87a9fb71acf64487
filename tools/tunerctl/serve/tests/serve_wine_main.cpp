// The server's program and page tests (server_test.cpp, page_test.cpp)
// against the Windows build's tunerctl.exe serve, with the real
// tunerplug32.dll, under Wine. The Windows
// build's test run starts this native program with the environment naming
// the program and the Wine runner:
//   TUNERCTL_EXE=.../build/mingw32/bin/tunerctl.exe WINE_RUN=.../cmake/wine-run unit_serve_wine
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "serve_process.h"

int main(int argc, char** argv) {
    const char* exe = std::getenv("TUNERCTL_EXE");
    const char* runner = std::getenv("WINE_RUN");
    if (!exe || !*exe || !runner || !*runner) {
        std::fprintf(stderr, "unit_serve_wine: set TUNERCTL_EXE (tunerctl.exe) and WINE_RUN (the Wine runner)\n");
        return 2;
    }
    // Wine maps Z: to the root of this machine's file system.
    serve_test::SetTool({{runner, exe}, "Z:"});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
