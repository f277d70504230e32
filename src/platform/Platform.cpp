#include "platform/Platform.h"

#include <signal.h>

#include <utility>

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

Services makeServices() {
    sessionlink::endProgramWhenBroken();
    auto system = std::make_unique<LinuxSystem>("/proc");
    auto dialogs = std::make_unique<QtDialogs>(*system);
    system->tellFailuresThrough(*dialogs);
    return {std::move(system), std::move(dialogs)};
}

}  // namespace platform
