#include "platform/InternetConnection.h"

#include <windows.h>
#include <wininet.h>

namespace vitrano::platform {
namespace {

// The system's connected-state query: no flags wanted, reserved value 0.
class ConnectedStateQuery final : public InternetConnection {
public:
    bool connected() override { return InternetGetConnectedState(nullptr, 0) != FALSE; }
};

} // namespace

std::unique_ptr<InternetConnection> systemInternetConnection() {
    return std::make_unique<ConnectedStateQuery>();
}

} // namespace vitrano::platform
