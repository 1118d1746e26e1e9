// The maker's notice, shared by the help screen and the settings file.
#pragma once

namespace plorix {

inline constexpr const char* kCopyright = "2026 The plorix project";  // after "(c) "
inline constexpr const char* kMakerHttp = "plorix.example.org";
inline constexpr const char* kMakerMail = "plorix@example.org";

}  // namespace plorix
