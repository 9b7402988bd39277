#pragma once

namespace pelmar::app {

// The name and version that the About box and --version show.
inline constexpr char kVersionText[] = "Pelmar, Version 1.4";

}  // namespace pelmar::app
