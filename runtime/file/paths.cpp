// Names beside a file.
#include "runtime/file/paths.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace rt::fpath {

// Cuts a path at its last slash by text alone, never touching the disk, and draws random hex
// digits, keeping no state between calls.
std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/a" the slash is at 0, and cutting there would leave an empty path instead of the root.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string random_hex() {
    std::random_device rd;
    uint64_t n = (uint64_t(rd()) << 32) ^ rd();
    // 16 zero-padded digits and the terminating null.
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", (unsigned long long)n);
    return s;
}

}  // namespace rt::fpath
