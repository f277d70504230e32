/*
 * Stands in for message boxes by noting each one and taking its answer from a queue, or a default
 * once the queue is empty. Modal boxes are answered at once; the others wait in a list until the
 * test answers them.
 */
#include "support/FakeDialogs.h"

#include <utility>

FakeDialogs::Box FakeDialogs::record(const QString& text, int style, const QString& title) {
    const Box box{text, style, title.isEmpty() ? kProgramTitle : title};
    shown.push_back(box);
    // Runs before an answer is taken, so it can still queue one for a modal box.
    if (opened) opened(box);
    return box;
}

int FakeDialogs::nextAnswer(int style) {
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return style == MsgStyle::YesNoStopDefaultNo ? MsgResult::No : MsgResult::Ok;
}

int FakeDialogs::MsgBox(const QString& text, int style, const QString& title) {
    const Box box = record(text, style, title);
    return nextAnswer(style);
}

void FakeDialogs::openMsgBox(const QString& text, int style, const QString& title,
                             QObject& receiver, std::function<void(int)> answered) {
    const Box box = record(text, style, title);
    open.push_back({box, &receiver, std::move(answered)});
}

bool FakeDialogs::answer(std::size_t index) {
    if (index >= open.size()) return false;
    OpenBox box = std::move(open[index]);
    // Removed before the callback runs, since that may open further boxes.
    open.erase(open.begin() + std::ptrdiff_t(index));
    const int answer = nextAnswer(box.box.style);
    if (box.receiver) box.answered(answer);
    return true;
}
