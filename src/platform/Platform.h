#pragma once

#include <memory>

#include "platform/Dialogs.h"
#include "platform/System.h"

// The services of the system the program runs on; start-up asks here, so nothing outside
// platform/ names the Linux classes.
namespace platform {

// Run once before the toolkit starts, which may connect to the desktop's buses as it does.
void beforeToolkit();

// Once the toolkit has started. dialogs tells the user what the system could not do; it
// outlives the system.
std::unique_ptr<System> makeSystem(Dialogs& dialogs);
std::unique_ptr<Dialogs> makeDialogs();

}  // namespace platform
