// The page bridge script that runs in every top-level document before the page's scripts.
#pragma once

#include <string_view>

namespace velkin::embedded {
extern const std::string_view kPageBridgeScript;
}  // namespace velkin::embedded

namespace velkin::bridge {
inline std::string_view page_bridge_script() { return embedded::kPageBridgeScript; }
}  // namespace velkin::bridge
