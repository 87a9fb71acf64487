// The page's files (tools/tunerctl/web/), built into the program so that it
// serves them without reading or fetching anything at run time. The table is
// generated at build time by cmake/EmbedFiles.cmake.
#pragma once

#include <stddef.h>

namespace serve {

struct WebAsset {
    const char* path;  // "index.html", served at "/" too
    const char* type;  // its Content-Type
    const unsigned char* data;
    size_t size;
};

extern const WebAsset kWebAssets[];
extern const size_t kWebAssetCount;

}  // namespace serve
