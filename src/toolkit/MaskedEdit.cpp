#include "toolkit/MaskedEdit.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QValidator>
#include <algorithm>
#include <optional>

namespace {

// Turns away, before anyone sees it, an edit that bypassed the mask and does not fit it. The
// empty text is let through and read as "clear the field".
class FittingValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*pos*/) const override {
        return input.isEmpty() || TimeMask::fitsMask(input) ? Acceptable : Invalid;
    }
};

}  // namespace

MaskedEdit::MaskedEdit(QWidget* parent) : QLineEdit(parent) {
    // Last line of defence for edit paths not routed through the mask: stock slots called
    // through a QLineEdit pointer, word-wise deletes, accessibility clients.
    setValidator(new FittingValidator(this));
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(this, &QLineEdit::textChanged, this, &MaskedEdit::adoptForeignText);
    render(0, 0);
}

void MaskedEdit::loadText(const QString& text) {
    commit({TimeMask::fromText(text), 0});
}

QString MaskedEdit::content() const {
    return m_mask.content();
}

QString MaskedEdit::formattedText() const {
    return m_mask.formattedText();
}

std::optional<QTime> MaskedEdit::timeOfDay() const {
    return m_mask.timeOfDay();
}

void MaskedEdit::setSelStart(int start) {
    setCursorPosition(std::clamp(start, 0, kLength));
}

void MaskedEdit::setSelLength(int length) {
    const int start = selStart();
    const int clamped = std::clamp(length, 0, kLength - start);
    if (clamped == 0)
        setCursorPosition(start);
    else
        setSelection(start, clamped);
}

int MaskedEdit::selStart() const {
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

int MaskedEdit::selLength() const {
    return hasSelectedText() ? selectionLength() : 0;
}

void MaskedEdit::paste() {
    if (isReadOnly()) return;
    typeOverSelection(QGuiApplication::clipboard()->text());
}

void MaskedEdit::cut() {
    if (isReadOnly() || !hasSelectedText()) return;
    copy();
    eraseSelection();
}

void MaskedEdit::keyPressEvent(QKeyEvent* event) {
    m_clickKeepsSelection = false;
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers commandKeys =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);

    if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        // Edits replace the whole text, so there is no history to step through.
    } else if (event->key() == Qt::Key_Backspace && commandKeys == Qt::NoModifier) {
        eraseBackward();
    } else if (event->key() == Qt::Key_Delete && commandKeys == Qt::NoModifier) {
        eraseForward();
    } else if (commandKeys == Qt::NoModifier && !event->text().isEmpty() &&
               event->text().at(0).isPrint()) {
        typeOverSelection(event->text());
    } else {
        // Moving, selecting, copying; anything here that edits the text meets the validator.
        QLineEdit::keyPressEvent(event);
        return;
    }
    event->accept();
}

void MaskedEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text counts: a composition in progress has no place in a fixed mask.
    if (!isReadOnly() && !event->commitString().isEmpty()) {
        if (event->replacementLength() > 0) {
            const int start = cursorPosition() + event->replacementStart();
            typeText(start, start + event->replacementLength(), event->commitString());
        } else {
            typeOverSelection(event->commitString());
        }
    }
    event->accept();
}

void MaskedEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    m_promptView = true;
    renderKeepingSelection();
    // Coming back from a popup (our own context menu) is not a new visit.
    if (event->reason() == Qt::PopupFocusReason) return;
    emit focusGained();
    m_clickKeepsSelection = event->reason() == Qt::MouseFocusReason && hasSelectedText();
}

void MaskedEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    m_clickKeepsSelection = false;
    // A popup (the context menu) borrows the focus while editing goes on.
    if (event->reason() == Qt::PopupFocusReason) return;
    m_promptView = false;
    renderKeepingSelection();
}

void MaskedEdit::mousePressEvent(QMouseEvent* event) {
    // The press that focused the field would otherwise put the caret where it landed and
    // undo a select-all made on focusGained.
    if (m_clickKeepsSelection && event->button() == Qt::LeftButton) {
        m_clickKeepsSelection = false;
        event->accept();
        return;
    }
    m_clickKeepsSelection = false;
    QLineEdit::mousePressEvent(event);
}

void MaskedEdit::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // The selection paste of X11, through the mask like any other paste.
        if (!isReadOnly() && rect().contains(event->position().toPoint()))
            typeText(cursorPosition(), cursorPosition(), clipboard->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void MaskedEdit::dropEvent(QDropEvent* event) {
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    const int at = cursorPositionAt(event->position().toPoint());
    typeText(at, at, event->mimeData()->text());
    event->acceptProposedAction();
    // Lets QLineEdit drop the drag caret it showed while the text hovered.
    QDragLeaveEvent leave;
    QLineEdit::dragLeaveEvent(&leave);
}

void MaskedEdit::contextMenuEvent(QContextMenuEvent* event) {
    // The stock menu's actions edit the text directly and cannot be told apart reliably, so
    // the field builds its own. No Undo/Redo: edits replace the text and keep no history.
    QMenu menu;
    const bool editable = !isReadOnly();
    const bool selected = hasSelectedText();
    const auto add = [&](const char* name, const char* label, QKeySequence::StandardKey key,
                         bool enabled, auto slot) {
        QString text = QCoreApplication::translate("QLineEdit", label);
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
        if (!bindings.isEmpty())
            text += u'\t' + bindings.first().toString(QKeySequence::NativeText);
        QAction* action = menu.addAction(text, this, slot);
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
    };
    add("edit-cut", "Cu&t", QKeySequence::Cut, editable && selected, &MaskedEdit::cut);
    add("edit-copy", "&Copy", QKeySequence::Copy, selected, &QLineEdit::copy);
    add("edit-paste", "&Paste", QKeySequence::Paste,
        editable && !QGuiApplication::clipboard()->text().isEmpty(), &MaskedEdit::paste);
    add("edit-delete", "Delete", QKeySequence::UnknownKey, editable && selected,
        &MaskedEdit::eraseSelection);
    menu.addSeparator();
    add("select-all", "Select All", QKeySequence::SelectAll, selectedText() != text(),
        &QLineEdit::selectAll);
    menu.exec(event->globalPos());
}

std::pair<int, int> MaskedEdit::editRange() const {
    if (hasSelectedText()) return {selectionStart(), selectionEnd()};
    return {cursorPosition(), cursorPosition()};
}

void MaskedEdit::typeText(int start, int end, const QString& text) {
    const std::optional<TimeMask::Edit> edit = m_mask.typeText(start, end, text);
    if (!edit) {
        // A refused character changes nothing, not even the selection it was typed over.
        emit inputRejected();
        return;
    }
    commit(*edit);
}

void MaskedEdit::typeOverSelection(const QString& text) {
    const auto [start, end] = editRange();
    typeText(start, end, text);
}

void MaskedEdit::eraseBackward() {
    const auto [start, end] = editRange();
    if (const std::optional<TimeMask::Edit> edit = m_mask.eraseBackward(start, end)) commit(*edit);
}

void MaskedEdit::eraseForward() {
    const auto [start, end] = editRange();
    if (const std::optional<TimeMask::Edit> edit = m_mask.eraseForward(start, end)) commit(*edit);
}

void MaskedEdit::eraseSelection() {
    if (isReadOnly() || !hasSelectedText()) return;
    commit(m_mask.clearRange(selectionStart(), selectionEnd()));
}

void MaskedEdit::commit(const TimeMask::Edit& edit) {
    m_mask = edit.mask;
    render(edit.caret, edit.caret);
}

void MaskedEdit::render(int anchor, int cursor) {
    {
        const QScopedValueRollback<bool> guard(m_rendering, true);
        setText(m_promptView ? m_mask.content() : m_mask.formattedText());
    }
    if (anchor == cursor)
        setCursorPosition(cursor);
    else
        setSelection(anchor, cursor - anchor);
}

void MaskedEdit::renderKeepingSelection() {
    // The prompt view and the formatted view share the layout, so positions carry over.
    const int cursor = cursorPosition();
    int anchor = cursor;
    if (hasSelectedText()) anchor = cursor == selectionStart() ? selectionEnd() : selectionStart();
    render(anchor, cursor);
}

void MaskedEdit::adoptForeignText() {
    if (m_rendering) return;
    // Reached only by edits that bypassed the mask and yet passed the validator.
    const QString shown = text();
    if (shown.isEmpty() || TimeMask::fitsMask(shown)) m_mask = TimeMask::fromText(shown);
    renderKeepingSelection();
}
