#pragma once

#include "platform/Bell.h"
#include "platform/Clock.h"
#include "platform/FrameKeeper.h"
#include "platform/ProfileStore.h"
#include "platform/Readings.h"
#include "platform/Screen.h"
#include "platform/Services.h"
#include "platform/Session.h"
#include "platform/Stacking.h"

namespace platform {

// A system that serves every role in one object: the program's own, and the stand-ins of tests
// and benchmarks.
class EveryRole : public Readings,
                  public Session,
                  public Stacking,
                  public ProfileStore,
                  public Clock,
                  public Bell,
                  public Screen {
public:
    // Every role served by this object, with message boxes from dialogs.
    Services services(Dialogs& dialogs) {
        return {*this, *this, *this, *this, *this, *this, *this, frames_, dialogs};
    }
    // One for the windows and the message boxes: a frame learnt from either places the other.
    FrameKeeper& frames() { return frames_; }

private:
    FrameKeeper frames_{*this};
};

}  // namespace platform
