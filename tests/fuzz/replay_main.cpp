// Runs a fuzz target over saved inputs without the fuzzer: each argument is a
// file or a directory of files, every file one input. Used by the normal
// builds so that the targets keep compiling and their seeds stay regression
// tests. Exits non-zero when no input was found (a test that ran nothing).
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool read_file(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + n);
    fclose(f);
    return true;
}

void collect(const std::string& path, std::vector<std::string>* files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        files->push_back(path);
        return;
    }
    DIR* d = opendir(path.c_str());
    if (!d) return;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') collect(path + "/" + e->d_name, files);
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) collect(argv[i], &files);
    if (files.empty()) {
        fprintf(stderr, "no inputs found\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    for (const std::string& f : files) {
        if (!read_file(f, &bytes)) {
            fprintf(stderr, "cannot read %s\n", f.c_str());
            return 2;
        }
        // A copy of exactly the input's size, so that a read past it is seen.
        std::vector<uint8_t> input(bytes);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        printf("ok %s (%zu bytes)\n", f.c_str(), input.size());
    }
    return 0;
}
