#pragma once

#include <memory>

#include "platform/Dialogs.h"
#include "platform/System.h"

// The services of the system the program runs on; start-up asks here, so nothing outside
// platform/ names the Linux classes.
namespace platform {

// Run once before the toolkit starts, which may connect to the desktop's buses as it does.
void beforeToolkit();

// The system and the message boxes, made once the toolkit has started. The boxes are centred
// on the system's work area, and the system tells through them what it could not do.
struct Services {
    std::unique_ptr<System> system;
    std::unique_ptr<Dialogs> dialogs;
};
Services makeServices();

}  // namespace platform
