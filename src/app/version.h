#pragma once

namespace sorvane::app {

// The program's version (MAJOR.MINOR.PATCH); the Help dialog shows it.
inline constexpr char VERSION[] = "0.1.0";

}  // namespace sorvane::app
