#pragma once

#include <memory>

#include "platform/Dialogs.h"
#include "platform/System.h"

// The services of the system the program runs on; start-up asks here, so nothing outside
// platform/ names the Linux classes.
namespace platform {

std::unique_ptr<System> makeSystem();
std::unique_ptr<Dialogs> makeDialogs();

}  // namespace platform
