/*
 * Checks hasDefaultRoute on text laid out as the kernel's IPv4 and IPv6 routing tables under
 * /proc/net, with a callback that says whether an interface is up.
 */
#include "platform/linux/DefaultRoute.h"

#include <gtest/gtest.h>

using vitrano::platform::hasDefaultRoute;

namespace {

const char* kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// Destination and mask 00000000 make this the IPv4 default route, and flags 0003 mark it up and
// via a gateway.
const char* kIpv4Default = "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
// A route to a subnet, with a non-zero destination and mask, which is not a default route.
const char* kIpv4Subnet = "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// An IPv6 route with prefix length 00 on eth0, the IPv6 default route.
const char* kIpv6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                           "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
// Also a route with prefix length 00, but on lo, which the tests expect not to count as a default
// route.
const char* kIpv6Unreachable =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
const char* kIpv6Subnet = "fd000000000000000000000000000000 40 00000000000000000000000000000000 00 "
                          "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n";

// Interface checks that report every interface up, or every one down.
bool allUp(const std::string&) {
    return true;
}
bool allDown(const std::string&) {
    return false;
}

} // namespace

TEST(DefaultRoute, DecidesConnectedFromTheRoutingTables) {
    const std::string v4 = std::string(kIpv4Header) + kIpv4Default + kIpv4Subnet;
    const std::string v4NoDefault = std::string(kIpv4Header) + kIpv4Subnet;
    const std::string v6 = std::string(kIpv6Subnet) + kIpv6Default + kIpv6Unreachable;
    const std::string v6NoDefault = std::string(kIpv6Subnet) + kIpv6Unreachable;

    EXPECT_TRUE(hasDefaultRoute(v4, v6NoDefault, allUp));
    EXPECT_TRUE(hasDefaultRoute(v4NoDefault, v6, allUp)) << "an IPv6 default route is enough";
    EXPECT_FALSE(hasDefaultRoute(v4NoDefault, v6NoDefault, allUp)) << "the unreachable route on lo is none";
    EXPECT_FALSE(hasDefaultRoute(v4, v6, allDown)) << "a default route through an interface that is down";
    // A header with no rows and empty IPv6 text holds no route at all.
    EXPECT_FALSE(hasDefaultRoute(kIpv4Header, "", allUp)) << "loopback only";
}

TEST(DefaultRoute, IgnoresRoutesThatAreNotUp) {
    // Flags 0002 lack the up bit, so even a default destination is ignored.
    const std::string v4 =
        std::string(kIpv4Header) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    EXPECT_FALSE(hasDefaultRoute(v4, "", allUp));
}
