#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vitrano::platform {

// Connected when a default route (IPv4 or IPv6) goes through an interface that is up: the
// decision on the text of /proc/net/route and /proc/net/ipv6_route. Needs no network manager.
bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::function<bool(const std::string& interfaceName)>& interfaceIsUp);

} // namespace vitrano::platform
