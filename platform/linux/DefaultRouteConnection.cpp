/*
 * Decides whether the machine is online from the kernel's routing tables in /proc and each
 * interface's flags in /sys. hasDefaultRoute parses only text and takes the interface test as a
 * function, so it can run without those files. DefaultRouteConnection feeds it the live files on
 * every call to connected(), and it keeps no state between calls.
 */
#include "platform/InternetConnection.h"
#include "platform/linux/DefaultRoute.h"

#include <fstream>
#include <sstream>

namespace vitrano::platform {
namespace {

constexpr unsigned long kRouteUp = 0x0001;     // RTF_UP
constexpr unsigned long kRouteReject = 0x0200; // RTF_REJECT: the "unreachable" default of IPv6
constexpr unsigned long kInterfaceUp = 0x1;    // IFF_UP

// A file that cannot be opened yields an empty text, and an empty text holds no route.
std::string readAll(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool routeIsUsable(unsigned long flags, const std::string& interfaceName,
                   const std::function<bool(const std::string&)>& interfaceIsUp) {
    // Loopback never counts, even when it is up.
    return (flags & kRouteUp) && !(flags & kRouteReject) && interfaceName != "lo" &&
           interfaceIsUp(interfaceName);
}

} // namespace

bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes,
                     const std::function<bool(const std::string& interfaceName)>& interfaceIsUp) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (hexadecimal fields)
    std::istringstream ipv4{std::string(ipv4Routes)};
    std::string line;
    // E.g. a line "eth0 00000000 … 0003 0 0 100 00000000" is a usable default route: its
    // destination and mask are all zeros, and flags 0x3 have the up bit set.
    std::getline(ipv4, line); // column titles
    while (std::getline(ipv4, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refCount, use, metric, mask;
        if (fields >> name >> destination >> gateway >> flags >> refCount >> use >> metric >> mask &&
            destination == "00000000" && mask == "00000000" &&
            routeIsUsable(std::stoul(flags, nullptr, 16), name, interfaceIsUp))
            return true;
    }
    // destination prefix-length source source-length next-hop metric refcount use flags iface
    std::istringstream ipv6{std::string(ipv6Routes)};
    // The IPv6 file has no title line; ::/0 appears as 32 zero digits with a prefix length of 00.
    while (std::getline(ipv6, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, nextHop, metric, refCount, use, flags, name;
        if (fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCount >>
                use >> flags >> name &&
            prefix == "00" && destination.find_first_not_of('0') == std::string::npos &&
            routeIsUsable(std::stoul(flags, nullptr, 16), name, interfaceIsUp))
            return true;
    }
    return false;
}

namespace {

class DefaultRouteConnection final : public InternetConnection {
public:
    bool connected() override;
};

bool DefaultRouteConnection::connected() {
    return hasDefaultRoute(readAll("/proc/net/route"), readAll("/proc/net/ipv6_route"),
                           [](const std::string& name) {
                               // The flags file holds text such as 0x1003, which base 16 reads
                               // along with its 0x prefix; 0x1003 & 0x1 is set, so the interface
                               // is up. A missing interface gives an empty text and counts as
                               // down.
                               const std::string flags = readAll("/sys/class/net/" + name + "/flags");
                               return !flags.empty() && (std::stoul(flags, nullptr, 16) & kInterfaceUp);
                           });
}

} // namespace

std::unique_ptr<InternetConnection> systemInternetConnection() {
    return std::make_unique<DefaultRouteConnection>();
}

} // namespace vitrano::platform
