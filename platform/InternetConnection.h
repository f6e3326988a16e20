#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vitrano::platform {

// Whether the system considers itself connected to the Internet.
class InternetConnection {
public:
    virtual ~InternetConnection() = default;
    virtual bool connected() = 0;
};

// Linux: connected when a default route (IPv4 or IPv6) goes through an interface that is
// up. Reads the kernel's routing tables; needs no network manager.
class DefaultRouteConnection final : public InternetConnection {
public:
    bool connected() override;
};

// The decision itself, on the text of /proc/net/route and /proc/net/ipv6_route.
bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::function<bool(const std::string& interfaceName)>& interfaceIsUp);

} // namespace vitrano::platform
