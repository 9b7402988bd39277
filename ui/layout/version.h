#pragma once

namespace pelmar::layout {

// The name and version that the About box and --version show.
inline constexpr char kVersionText[] = "Pelmar, Version 1.4";

}  // namespace pelmar::layout
