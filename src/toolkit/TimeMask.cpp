/*
 * Edits and reads a fixed-length time text in which characters are overwritten and never shift.
 * Each edit works on a copy and returns the new mask with its caret, or nothing when there is no
 * change to make, so the caller has to store the result. Typing starts from clearRange, and the
 * two erase methods use it for a selection. The helpers that look for the next or previous
 * editable position carry the caret over the literals.
 */
#include "toolkit/TimeMask.h"

#include <algorithm>
#include <utility>

#include "toolkit/TimeFormat.h"

namespace {

// Outside the field counts as literal, so no edit ever reaches past it.
bool isLiteral(int pos) {
    if (pos < 0 || pos >= TimeMask::kLength) return true;
    return TimeMask::kMask[pos] != u'#' && TimeMask::kMask[pos] != u'?';
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Both positions must already be known to hold digits; a prompt would give a meaningless number.
int twoDigits(const QString& content, int pos) {
    return (content[pos].unicode() - u'0') * 10 + (content[pos + 1].unicode() - u'0');
}

int clampPos(int pos) {
    return std::clamp(pos, 0, TimeMask::kLength);
}

}  // namespace

TimeMask::TimeMask() {
    for (int pos = 0; pos < kLength; ++pos) m_content += isLiteral(pos) ? kMask[pos] : kPrompt;
}

// Does not check its text, so callers pass only content that already fits the mask.
TimeMask::TimeMask(QString content) : m_content(std::move(content)) {}

TimeMask TimeMask::fromText(QStringView text) {
    return fitsMask(text) ? TimeMask(text.toString()) : TimeMask();
}

bool TimeMask::accepts(int pos, QChar c) {
    if (isLiteral(pos)) return false;
    if (c == kPrompt) return true;
    if (kMask[pos] == u'#') return isDigit(c);
    return isLetter(c);
}

bool TimeMask::fitsMask(QStringView text) {
    if (text.size() != kLength) return false;
    for (int pos = 0; pos < kLength; ++pos) {
        const bool fits = isLiteral(pos) ? text[pos] == kMask[pos] : accepts(pos, text[pos]);
        if (!fits) return false;
    }
    return true;
}

int TimeMask::nextEditable(int from) {
    from = std::max(from, 0);
    while (from < kLength && isLiteral(from)) ++from;
    // Gives kLength when no editable position is left, which callers test as the end of the field.
    return std::min(from, kLength);
}

int TimeMask::previousEditable(int before) {
    int pos = std::min(before, kLength) - 1;
    while (pos >= 0 && isLiteral(pos)) --pos;
    // Gives -1 when nothing editable lies before the position.
    return std::max(pos, -1);
}

std::optional<QTime> TimeMask::timeOfDay() const {
    // A prompt is not a digit, so a half-filled time ends here.
    for (int pos : {0, 1, 3, 4})
        if (!isDigit(m_content[pos])) return std::nullopt;
    int hour = twoDigits(m_content, 0);
    const int minute = twoDigits(m_content, 3);
    if (minute > 59) return std::nullopt;

    const QStringView letters = QStringView(m_content).mid(6, 2);
    const bool am = letters.compare(u"AM", Qt::CaseInsensitive) == 0;
    const bool pm = letters.compare(u"PM", Qt::CaseInsensitive) == 0;
    // Without letters the hour is read on the 24-hour clock, so 19:30 counts as a time and 24:00
    // does not.
    if (letters == u"__") {
        if (hour > 23) return std::nullopt;
    } else if (am || pm) {
        if (hour < 1 || hour > 12) return std::nullopt;
        hour = hour % 12 + (pm ? 12 : 0);
    } else {
        return std::nullopt;
    }
    return QTime(hour, minute);
}

QString TimeMask::formattedText() const {
    const std::optional<QTime> time = timeOfDay();
    // Content of "19:30" with no letters comes out as "07:30 PM", the same length as the mask.
    return time ? timefmt::hhMmAmPm(*time) : m_content;
}

TimeMask::Edit TimeMask::clearRange(int start, int end) const {
    start = clampPos(start);
    // An end before the start becomes an empty range, which clears nothing.
    end = std::clamp(end, start, kLength);
    QString result = m_content;
    for (int pos = start; pos < end; ++pos)
        if (!isLiteral(pos)) result[pos] = kPrompt;
    return {TimeMask(std::move(result)), start};
}

// Typing "0730p" into an empty field from position 0 fills 0 and 1, jumps the colon to 3 and 4,
// jumps the space to 6, and leaves the caret at 7.
std::optional<TimeMask::Edit> TimeMask::typeText(int start, int end, QStringView text) const {
    Edit edit = clearRange(start, end);
    QString& result = edit.mask.m_content;
    int at = edit.caret;
    bool accepted = false;
    for (const QChar c : text) {
        int pos = at;
        if (pos < kLength && isLiteral(pos)) {
            // Typing the literal itself steps over it; anything else goes to the next position.
            if (c == kMask[pos]) {
                at = pos + 1;
                accepted = true;
                continue;
            }
            pos = nextEditable(pos);
        }
        // A character that does not fit is skipped and the next one tries the same position, so
        // pasted text may hold stray characters.
        if (pos >= kLength || !accepts(pos, c)) continue;
        result[pos] = c;
        at = nextEditable(pos + 1);
        accepted = true;
    }
    // The cleared selection lives only in the copy, so it is dropped along with the refused text.
    if (!accepted) return std::nullopt;
    edit.caret = at;
    return edit;
}

std::optional<TimeMask::Edit> TimeMask::eraseBackward(int start, int end) const {
    start = clampPos(start);
    if (clampPos(end) > start) return clearRange(start, end);
    // From caret 3 this skips the colon, clears position 1 and puts the caret there.
    const int pos = previousEditable(start);
    if (pos < 0) return std::nullopt;
    QString result = m_content;
    result[pos] = kPrompt;
    return Edit{TimeMask(std::move(result)), pos};
}

std::optional<TimeMask::Edit> TimeMask::eraseForward(int start, int end) const {
    start = clampPos(start);
    if (clampPos(end) > start) return clearRange(start, end);
    // From caret 2 this skips the colon, clears position 3 and leaves the caret at 4.
    const int pos = nextEditable(start);
    if (pos >= kLength) return std::nullopt;
    QString result = m_content;
    result[pos] = kPrompt;
    // Positions do not shift, so the caret moves on to let repeated Deletes clear forward.
    return Edit{TimeMask(std::move(result)), pos + 1};
}
