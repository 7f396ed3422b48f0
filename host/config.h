// The application's fixed configuration: product name, version, identifier
// and the one window. Built in; nothing here is read at run time.
#pragma once

#include <string_view>

#include "host/version.h"

namespace vantrel::config {

inline constexpr std::string_view kProductName = "Vantrel";
inline constexpr std::string_view kVersion = VANTREL_VERSION;
// Reverse-domain identifier; it names the per-application data directory and
// is what `app_info` reports.
inline constexpr std::string_view kIdentifier = "io.vantrel.app";
inline constexpr std::string_view kDescription =
    "Vantrel — a guesstimation-driven implementation-planning tool";
// The one line that describes the program beside its name (About, the
// desktop entry, the package).
inline constexpr std::string_view kSummary = "A guesstimation-driven implementation-planning tool";
inline constexpr std::string_view kLicenceText =
    "Copyright © 2026 the Vantrel developers. All rights reserved.\n\nThis program is "
    "proprietary software: it may be used as delivered, and may not be copied, changed or "
    "redistributed without the written permission of its owners.";

// The single window: its label and inner size in logical pixels. Its title is
// set to the product name at start-up.
inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr int kMainWindowWidth = 900;
inline constexpr int kMainWindowHeight = 640;

}  // namespace vantrel::config
