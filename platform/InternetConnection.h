#pragma once

#include <memory>

namespace vitrano::platform {

// Whether the system considers itself connected to the Internet.
class InternetConnection {
public:
    virtual ~InternetConnection() = default;
    virtual bool connected() = 0;
};

// The system's own answer: on Windows the Internet connected-state query; on Linux a default
// route through an interface that is up.
std::unique_ptr<InternetConnection> systemInternetConnection();

} // namespace vitrano::platform
