#pragma once

namespace Tarnwick {

// The daemon's version, shown by the help text and the configuration dump.
constexpr int VersionMajor = 1;
constexpr int VersionMinor = 3;
constexpr int VersionPatch = 16;

} // namespace Tarnwick
