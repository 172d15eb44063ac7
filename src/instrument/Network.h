#pragma once

namespace zentrel {

// The instrument's TCP command port and the UDP port its discovery probe goes to.
constexpr int kCommandPort = 8888;
constexpr int kDiscoveryPort = 8889;

} // namespace zentrel
