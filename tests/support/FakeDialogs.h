#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Dialogs.h"

// Message boxes for tests: records each box and answers from a script; unscripted boxes are
// answered with OK, or with No where Yes and No are offered.
class FakeDialogs final : public Dialogs {
public:
    struct Box {
        QString text;
        int style;
        QString title;
    };

    int MsgBox(const QString& text, int style, const QString& title = {}) override;

    std::vector<Box> shown;
    std::deque<int> answers;
    // Runs while a box is open, as the event loop would: ticks, clicks, the clock moving on.
    std::function<void(const Box&)> whileOpen;
};
