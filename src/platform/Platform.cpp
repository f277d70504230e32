#include "platform/Platform.h"

#include <signal.h>

#include "platform/QtDialogs.h"
#include "platform/linux/BusProbe.h"
#include "platform/linux/LinuxSystem.h"
#include "platform/linux/SessionLink.h"

namespace platform {

namespace {

// One object serves every role of the system on Linux.
class LinuxProvider final : public Provider {
public:
    LinuxProvider() { system_.tellFailuresThrough(dialogs_); }
    const Services& services() const override { return services_; }

private:
    LinuxSystem system_{"/proc"};
    QtDialogs dialogs_{system_.frames()};
    Services services_ = system_.services(dialogs_);
};

}  // namespace

void beforeToolkit() {
    // A peer that closed its socket is an error on the write, not the end of the program: the
    // session manager's, when the session ends, meets the last message the toolkit sends it.
    ::signal(SIGPIPE, SIG_IGN);
    busprobe::keepToolkitOffSilentBus();
}

std::unique_ptr<Provider> makeServices() {
    sessionlink::endProgramWhenBroken();
    return std::make_unique<LinuxProvider>();
}

}  // namespace platform
