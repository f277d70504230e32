#pragma once

#include <QLineEdit>
#include <QString>
#include <QTime>
#include <optional>
#include <utility>

#include "toolkit/TimeMask.h"

// A time-of-day field with the fixed mask "##:## ??" (see TimeMask).
//
// The eight positions are the field's state; the line edit's text only shows them: the
// positions with prompts while the field has the focus, the formatted time (or the positions
// as they stand, when they are not a time) otherwise. Every edit path is routed through the
// mask, and a validator turns away whatever slips past, so the text always fits the mask.
class MaskedEdit : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int kLength = TimeMask::kLength;

    explicit MaskedEdit(QWidget* parent = nullptr);

    // Fills the positions from a text that fits the mask; any other text empties the field.
    void loadText(const QString& text);

    // The eight positions as they stand, prompts included.
    QString content() const;
    // "hh:mm AM" when the content is a time of day, otherwise the content itself.
    QString formattedText() const;
    std::optional<QTime> timeOfDay() const;

    // Selection in the classic start/length form; both are clamped to the content.
    void setSelStart(int start);
    void setSelLength(int length);
    int selStart() const;
    int selLength() const;

public slots:
    // These hide QLineEdit's slots of the same name so that clipboard text goes through the mask.
    void paste();
    void cut();

signals:
    // Emitted whenever the field receives the focus, after it has switched to the prompt view.
    void focusGained();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The selected positions, or an empty range at the caret.
    std::pair<int, int> editRange() const;
    // Types text over the positions [start, end) as the keyboard would.
    void typeText(int start, int end, const QString& text);
    void typeOverSelection(const QString& text);
    void eraseBackward();
    void eraseForward();
    void eraseSelection();
    void commit(const TimeMask::Edit& edit);
    // Sets the shown text from the positions, then puts back the given selection.
    void render(int anchor, int cursor);
    void renderKeepingSelection();
    void adoptForeignText();

    TimeMask m_mask;
    bool m_promptView = false;
    bool m_rendering = false;
    // The click that focused the field leaves alone the selection the owner made on focusGained.
    bool m_clickKeepsSelection = false;
};
