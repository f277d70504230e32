#pragma once

#include <QList>
#include <QPointer>

#include "platform/Dialogs.h"

class FrameKeeper;
class QMessageBox;

// Message boxes on screen, plain text only, each first shown centred on the work area by its
// outer frame.
class QtDialogs final : public Dialogs {
public:
    // The boxes are placed as the program's windows are, by the frame learnt from either.
    explicit QtDialogs(FrameKeeper& frames) : frames_(frames) {}
    // Boxes still open go with the dialogs, unanswered.
    ~QtDialogs() override;
    int MsgBox(const QString& text, int style, const QString& title = {}) override;
    void openMsgBox(const QString& text, int style, const QString& title, QObject& receiver,
                    std::function<void(int)> answered) override;

private:
    FrameKeeper& frames_;
    // The boxes openMsgBox showed; each deletes itself once answered.
    QList<QPointer<QMessageBox>> open_;
};
