#include "support/FakeDialogs.h"

int FakeDialogs::MsgBox(const QString& text, int style, const QString& title) {
    const Box box{text, style, title.isEmpty() ? kProgramTitle : title};
    shown.push_back(box);
    if (whileOpen) whileOpen(box);
    if (!answers.empty()) {
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return style == MsgStyle::YesNoStopDefaultNo ? MsgResult::No : MsgResult::Ok;
}
