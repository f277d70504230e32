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

namespace {

constexpr QChar kPrompt = u'_';
// '#' a digit, '?' a letter, anything else a literal that is always there.
constexpr char16_t kMask[MaskedEdit::kLength + 1] = u"##:## ??";

bool isLiteral(int pos) {
    return kMask[pos] != u'#' && kMask[pos] != u'?';
}

// ASCII only: the positions are read back as numbers and as AM/PM.
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The prompt fits every position, so a copied field with blanks pastes back as it was.
bool accepts(int pos, QChar c) {
    if (c == kPrompt) return !isLiteral(pos);
    if (kMask[pos] == u'#') return isDigit(c);
    if (kMask[pos] == u'?') return isLetter(c);
    return false;
}

int nextEditable(int from) {
    while (from < MaskedEdit::kLength && isLiteral(from)) ++from;
    return from;
}

// The last editable position before `before`, or -1.
int previousEditable(int before) {
    int pos = before - 1;
    while (pos >= 0 && isLiteral(pos)) --pos;
    return pos;
}

QString emptyContent() {
    QString text;
    for (int pos = 0; pos < MaskedEdit::kLength; ++pos)
        text += isLiteral(pos) ? QChar(kMask[pos]) : kPrompt;
    return text;
}

bool fitsMask(const QString& text) {
    if (text.size() != MaskedEdit::kLength) return false;
    for (int pos = 0; pos < MaskedEdit::kLength; ++pos) {
        const bool fits = isLiteral(pos) ? text[pos] == QChar(kMask[pos]) : accepts(pos, text[pos]);
        if (!fits) return false;
    }
    return true;
}

void clearRange(QString& content, int start, int end) {
    for (int pos = std::max(start, 0); pos < std::min(end, MaskedEdit::kLength); ++pos)
        if (!isLiteral(pos)) content[pos] = kPrompt;
}

// Turns away, before anyone sees it, an edit that bypassed the mask and does not fit it. The
// empty text is let through and read as "clear the field".
class FittingValidator final : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*pos*/) const override {
        return input.isEmpty() || fitsMask(input) ? Acceptable : Invalid;
    }
};

int twoDigits(const QString& content, int pos) {
    return (content[pos].unicode() - u'0') * 10 + (content[pos + 1].unicode() - u'0');
}

}  // namespace

MaskedEdit::MaskedEdit(QWidget* parent) : QLineEdit(parent), m_content(emptyContent()) {
    // Last line of defence for edit paths not routed through the mask: stock slots called
    // through a QLineEdit pointer, word-wise deletes, accessibility clients.
    setValidator(new FittingValidator(this));
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    connect(this, &QLineEdit::textChanged, this, &MaskedEdit::adoptForeignText);
    render(0, 0);
}

void MaskedEdit::loadText(const QString& text) {
    commit(fitsMask(text) ? text : emptyContent(), 0);
}

QString MaskedEdit::content() const {
    return m_content;
}

QString MaskedEdit::formattedText() const {
    const std::optional<QTime> time = timeOfDay();
    if (!time) return m_content;
    const int hour12 = time->hour() % 12 == 0 ? 12 : time->hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour12, 2, 10, QChar(u'0'))
        .arg(time->minute(), 2, 10, QChar(u'0'))
        .arg(time->hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

std::optional<QTime> MaskedEdit::timeOfDay() const {
    for (int pos : {0, 1, 3, 4})
        if (!isDigit(m_content[pos])) return std::nullopt;
    int hour = twoDigits(m_content, 0);
    const int minute = twoDigits(m_content, 3);
    if (minute > 59) return std::nullopt;

    const QString letters = m_content.mid(6, 2).toUpper();
    if (letters == QStringLiteral("__")) {
        if (hour > 23) return std::nullopt;
    } else if (letters == QStringLiteral("AM") || letters == QStringLiteral("PM")) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour %= 12;
        if (letters == QStringLiteral("PM")) hour += 12;
    } else {
        return std::nullopt;
    }
    return QTime(hour, minute);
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

void MaskedEdit::typeText(int start, int end, const QString& text) {
    start = std::clamp(start, 0, kLength);
    end = std::clamp(end, start, kLength);
    QString result = m_content;
    clearRange(result, start, end);
    int at = start;
    bool accepted = false;
    for (const QChar c : text) {
        int pos = at;
        if (pos < kLength && isLiteral(pos)) {
            // Typing the literal itself steps over it; anything else goes to the next position.
            if (c == QChar(kMask[pos])) {
                at = pos + 1;
                accepted = true;
                continue;
            }
            pos = nextEditable(pos);
        }
        if (pos >= kLength || !accepts(pos, c)) continue;
        result[pos] = c;
        at = nextEditable(pos + 1);
        accepted = true;
    }
    if (!accepted) {
        // A refused character changes nothing, not even the selection it was typed over.
        emit inputRejected();
        return;
    }
    commit(result, at);
}

void MaskedEdit::typeOverSelection(const QString& text) {
    if (hasSelectedText())
        typeText(selectionStart(), selectionEnd(), text);
    else
        typeText(cursorPosition(), cursorPosition(), text);
}

void MaskedEdit::eraseBackward() {
    if (hasSelectedText()) {
        eraseSelection();
        return;
    }
    const int pos = previousEditable(cursorPosition());
    if (pos < 0) return;
    QString result = m_content;
    result[pos] = kPrompt;
    commit(result, pos);
}

void MaskedEdit::eraseForward() {
    if (hasSelectedText()) {
        eraseSelection();
        return;
    }
    const int pos = nextEditable(cursorPosition());
    if (pos >= kLength) return;
    QString result = m_content;
    result[pos] = kPrompt;
    // Positions do not shift, so the caret moves on to let repeated Deletes clear forward.
    commit(result, pos + 1);
}

void MaskedEdit::eraseSelection() {
    if (isReadOnly() || !hasSelectedText()) return;
    QString result = m_content;
    const int start = selectionStart();
    clearRange(result, start, selectionEnd());
    commit(result, start);
}

void MaskedEdit::commit(const QString& content, int cursor) {
    m_content = content;
    render(cursor, cursor);
}

void MaskedEdit::render(int anchor, int cursor) {
    {
        const QScopedValueRollback<bool> guard(m_rendering, true);
        setText(m_promptView ? m_content : formattedText());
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
    if (shown.isEmpty())
        m_content = emptyContent();
    else if (fitsMask(shown))
        m_content = shown;
    renderKeepingSelection();
}
