#pragma once

#include <memory>

#include "platform/Services.h"

// The services of the system the program runs on; start-up asks here, so nothing outside
// platform/ names the Linux classes.
namespace platform {

// Run once before the toolkit starts, which may connect to the desktop's buses as it does.
void beforeToolkit();

// The system's services and the message boxes, made once the toolkit has started, for as long
// as this lasts. The boxes are centred on the system's work area, and the system tells
// through them what it could not do.
class Provider {
public:
    Provider() = default;
    virtual ~Provider() = default;
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    virtual const Services& services() const = 0;
};
std::unique_ptr<Provider> makeServices();

}  // namespace platform
