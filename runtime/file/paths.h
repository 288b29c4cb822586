// Names beside a file, for the temporaries that files made whole or not at all are written under:
// the folder of a path, and random hex digits.
#pragma once

#include <string>

namespace rt::fpath {

// The folder of a path as open(2) takes it ("." for a bare name).
std::string folder_of(const std::string& path);
// 16 random hex digits.
std::string random_hex();

}  // namespace rt::fpath
