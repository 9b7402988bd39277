#pragma once

#include <cstdint>

#include "model/file_source.h"

namespace pelmar::model {

// The cause code of the open failure message for an error code of the open.
std::uint32_t OpenFailureCode(std::uint32_t systemError);

}  // namespace pelmar::model
