// The versions the program reports: in the banner, for -v, and in the
// system object (version, core, build).
#pragma once

namespace zorva {

inline constexpr const char* kVersion = "2.7.8.3.1";
inline constexpr const char* kCoreVersion = "2.7.8";
inline constexpr const char* kBuildDate = "1-Jan-2011/16:39:07-8:00";
inline constexpr const char* kBuildTag = "zeri30-2026-11-28";

}  // namespace zorva
