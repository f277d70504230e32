#pragma once

class Bell;
class Clock;
class Dialogs;
class FrameKeeper;
class ProfileStore;
class Readings;
class Screen;
class Session;
class Stacking;

namespace platform {

// The system's services, each by its role, and the message boxes; one object may serve
// several roles. Whoever builds a window hands it the ones it uses.
struct Services {
    Readings& readings;
    Session& session;
    Stacking& stacking;
    ProfileStore& profile;
    Clock& clock;
    Bell& bell;
    Screen& screen;
    // Where the framed windows go on that screen, the message boxes' among them.
    FrameKeeper& frames;
    Dialogs& dialogs;
};

}  // namespace platform
