#pragma once

#include <QMargins>

#include "platform/Dialogs.h"

class Screen;

// Message boxes on screen, plain text only, each first shown centred on the work area by its
// outer frame.
class QtDialogs final : public Dialogs {
public:
    // The screen tells where the work area is.
    explicit QtDialogs(Screen& screen) : system_(screen) {}
    int MsgBox(const QString& text, int style, const QString& title = {}) override;

private:
    Screen& system_;
    // The frame the window manager gave the last box, for the next one before it is framed.
    QMargins learned_;
};
