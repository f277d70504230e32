#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/Dialogs.h"

// Message boxes for tests: records each box and answers from a script; unscripted boxes are
// answered with OK, or with No where Yes and No are offered. A modal box is answered before
// MsgBox returns; one that openMsgBox shows stays open until the test answers it.
class FakeDialogs final : public Dialogs {
public:
    struct Box {
        QString text;
        int style;
        QString title;
    };

    int MsgBox(const QString& text, int style, const QString& title = {}) override;
    void openMsgBox(const QString& text, int style, const QString& title, QObject& receiver,
                    std::function<void(int)> answered) override;

    // Answers the index-th of the boxes openMsgBox showed that are still open, as the user
    // closing it: its answer runs now, unless its receiver is gone. False if there is none.
    bool answer(std::size_t index = 0);

    std::vector<Box> shown;
    std::deque<int> answers;
    // Runs as each box is shown, of either kind, before the program goes on.
    std::function<void(const Box&)> opened;

    struct OpenBox {
        Box box;
        QPointer<QObject> receiver;
        std::function<void(int)> answered;
    };
    // The boxes openMsgBox showed that are not answered yet, oldest first.
    std::deque<OpenBox> open;

private:
    Box record(const QString& text, int style, const QString& title);
    int nextAnswer(int style);
};
