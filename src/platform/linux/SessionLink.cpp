#include "platform/linux/SessionLink.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QEvent>

// The ICE library's own names for what it hands a handler; its header is not needed for that.
extern "C" {
struct _IceConn;  // NOLINT(bugprone-reserved-identifier): the ICE library's name, not ours
using IceIOErrorHandler = void (*)(_IceConn*);
using IceSetIOErrorHandlerFunction = IceIOErrorHandler (*)(IceIOErrorHandler);
}

namespace sessionlink {
namespace {

// Called inside the ICE library, which marks the link unusable once this returns: the program
// ends from the event loop, as when the session manager tells it to.
extern "C" void onBroken(_IceConn*) {
    static bool told = false;
    if (told || !QCoreApplication::instance()) return;
    told = true;
    QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

}  // namespace

void endProgramWhenBroken() {
    // Loaded by the toolkit's X11 platform, which links it; other platforms have no link.
    void* library = ::dlopen("libICE.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return;
    if (auto set = reinterpret_cast<IceSetIOErrorHandlerFunction>(
            ::dlsym(library, "IceSetIOErrorHandler")))
        set(onBroken);
    // The library stays loaded by the platform: this handle only adds a count.
}

}  // namespace sessionlink
