#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QTime>
#include <optional>

// The time-of-day mask "##:## ??": digits at positions 1, 2, 4, 5, letters at 7 and 8, a ":"
// and a space in between; unfilled positions hold the prompt "_". A value holding the eight
// positions, with the edits typing makes on them and the time they spell; no widget involved.
class TimeMask {
public:
    static constexpr int kLength = 8;
    static constexpr QChar kPrompt = u'_';
    // '#' a digit, '?' a letter, anything else a literal that is always there.
    static constexpr QStringView kMask = u"##:## ??";

    // What an edit leaves: the new positions and where the caret goes.
    struct Edit;

    // Every editable position holds the prompt.
    TimeMask();
    // The positions of a text that fits the mask; the empty field for any other text.
    static TimeMask fromText(QStringView text);

    // ASCII only, since the positions are read back as numbers and as AM/PM. The prompt fits
    // every editable position, so a copied field with blanks types back as it was.
    static bool accepts(int pos, QChar c);
    static bool fitsMask(QStringView text);
    // The first editable position at or after `from`, or kLength when there is none.
    static int nextEditable(int from);
    // The last editable position before `before`, or -1 when there is none.
    static int previousEditable(int before);

    // The eight positions as they stand, prompts included.
    const QString& content() const { return m_content; }
    std::optional<QTime> timeOfDay() const;
    // "hh:mm AM" when the content is a time of day, otherwise the content itself.
    QString formattedText() const;

    // Edits work on the positions [start, end), clamped to the field; start == end is a caret.
    // Prompts over the range; the caret goes to its start.
    Edit clearRange(int start, int end) const;
    // Types text over the range as the keyboard would; nothing when every character is refused,
    // so that a refused key leaves even the selection alone.
    std::optional<Edit> typeText(int start, int end, QStringView text) const;
    // Backspace: clears a range, else the editable position before the caret; nothing at the start.
    std::optional<Edit> eraseBackward(int start, int end) const;
    // Delete: clears a range, else the editable position from the caret on; nothing at the end.
    std::optional<Edit> eraseForward(int start, int end) const;

    friend bool operator==(const TimeMask&, const TimeMask&) = default;

private:
    explicit TimeMask(QString content);

    QString m_content;
};

struct TimeMask::Edit {
    TimeMask mask;
    int caret = 0;
};
