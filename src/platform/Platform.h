#pragma once

#include <memory>

#include "platform/Dialogs.h"
#include "platform/System.h"

// The services of the system the program runs on; start-up asks here, so nothing outside
// platform/ names the Linux classes.
namespace platform {

std::unique_ptr<System> makeSystem();
// Boxes centred on the system's work area.
std::unique_ptr<Dialogs> makeDialogs(System& system);

}  // namespace platform
