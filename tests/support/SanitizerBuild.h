#pragma once

// Whether this test runs in an AddressSanitizer build: its code runs two to three times
// slower and holds freed memory back a while, so bounds on time and peak memory differ.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool SanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool SanitizerBuild = true;
#else
inline constexpr bool SanitizerBuild = false;
#endif
#else
inline constexpr bool SanitizerBuild = false;
#endif
