#pragma once

#include <QList>
#include <QMargins>
#include <QPointer>

#include "platform/Dialogs.h"

class QMessageBox;
class Screen;

// Message boxes on screen, plain text only, each first shown centred on the work area by its
// outer frame.
class QtDialogs final : public Dialogs {
public:
    // The screen tells where the work area is.
    explicit QtDialogs(Screen& screen) : screen_(screen) {}
    // Boxes still open go with the dialogs, unanswered.
    ~QtDialogs() override;
    int MsgBox(const QString& text, int style, const QString& title = {}) override;
    void openMsgBox(const QString& text, int style, const QString& title, QObject& receiver,
                    std::function<void(int)> answered) override;

private:
    Screen& screen_;
    // The frame the window manager gave the last box, for the next one before it is framed.
    QMargins learned_;
    // The boxes openMsgBox showed; each deletes itself once answered.
    QList<QPointer<QMessageBox>> open_;
};
