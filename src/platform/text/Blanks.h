#pragma once

#include <QByteArrayView>

// Blanks are what the kernel's /proc texts and the initialisation files pad with: spaces and
// tabs. Line breaks are never blanks, so trimming cannot run one line into the next.
namespace text {

constexpr bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

inline QByteArrayView trimmed(QByteArrayView s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.sliced(begin, end - begin);
}

}  // namespace text
