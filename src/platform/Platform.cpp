#include "platform/Platform.h"

#include "platform/QtDialogs.h"
#include "platform/linux/LinuxSystem.h"

namespace platform {

std::unique_ptr<System> makeSystem() {
    return std::make_unique<LinuxSystem>();
}

std::unique_ptr<Dialogs> makeDialogs(System& system) {
    return std::make_unique<QtDialogs>(system);
}

}  // namespace platform
