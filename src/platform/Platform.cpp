#include "platform/Platform.h"

#include <signal.h>

#include "platform/QtDialogs.h"
#include "platform/linux/BusProbe.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/linux/SessionLink.h"

namespace platform {

void beforeToolkit() {
    // A peer that closed its socket is an error on the write, not the end of the program: the
    // session manager's, when the session ends, meets the last message the toolkit sends it.
    ::signal(SIGPIPE, SIG_IGN);
    busprobe::keepToolkitOffSilentBus();
}

std::unique_ptr<System> makeSystem(Dialogs& dialogs) {
    sessionlink::endProgramWhenBroken();
    return std::make_unique<LinuxSystem>("/proc", &dialogs);
}

std::unique_ptr<Dialogs> makeDialogs() {
    return std::make_unique<QtDialogs>();
}

}  // namespace platform
