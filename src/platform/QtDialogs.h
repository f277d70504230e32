#pragma once

#include "platform/Dialogs.h"

// Message boxes on screen, plain text only.
class QtDialogs final : public Dialogs {
public:
    QtDialogs() = default;
    int MsgBox(const QString& text, int style, const QString& title = {}) override;
};
