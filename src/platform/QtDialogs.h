#pragma once

#include <QMargins>

#include "platform/Dialogs.h"

class System;

// Message boxes on screen, plain text only, each first shown centred on the work area by its
// outer frame.
class QtDialogs final : public Dialogs {
public:
    // The system tells where the work area is.
    explicit QtDialogs(System& system) : system_(system) {}
    int MsgBox(const QString& text, int style, const QString& title = {}) override;

private:
    System& system_;
    // The frame the window manager gave the last box, for the next one before it is framed.
    QMargins learned_;
};
