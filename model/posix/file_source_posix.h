#pragma once

#include <cstdint>

#include "model/file_source.h"

namespace pelmar::model {

// The cause code of the open failure message for an errno of open(2). The
// path tells a missing folder (a bad path) from a missing file.
std::uint32_t OpenFailureCode(int error, const char* path);

}  // namespace pelmar::model
