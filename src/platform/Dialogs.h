#pragma once

#include <QString>
#include <functional>

class QObject;

// Message-box styles and answers the program uses.
namespace MsgStyle {
inline constexpr int OkOnly = 0;
inline constexpr int Information = 64;
inline constexpr int YesNoStopDefaultNo = 276;
}  // namespace MsgStyle

namespace MsgResult {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MsgResult

inline const QString kProgramTitle = QStringLiteral("Vornell v2.1");

// Modal message boxes; the text is always shown as plain text.
class Dialogs {
public:
    Dialogs() = default;
    virtual ~Dialogs() = default;
    Dialogs(const Dialogs&) = delete;
    Dialogs& operator=(const Dialogs&) = delete;

    // Shows a modal box and returns the button pressed; an empty title means the program's title.
    virtual int MsgBox(const QString& text, int style, const QString& title = {}) = 0;
    // Shows the same box but returns at once, so the caller's event loop goes on: answered
    // gets the button pressed later, as an event, unless receiver is gone by then.
    virtual void openMsgBox(const QString& text, int style, const QString& title, QObject& receiver,
                            std::function<void(int)> answered) = 0;
};
