#pragma once

#include <QRect>
#include <functional>

// The screen the windows are placed on.
class Screen {
public:
    Screen() = default;
    virtual ~Screen() = default;
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    // The primary screen's work area (the screen less the desktop's panels and docks) in
    // twips, its position on the desktop included.
    virtual QRect screenTwips() = 0;
    // Calls back whenever the primary screen, its size or its work area changes.
    virtual void onScreenChange(std::function<void()> changed) = 0;
};
