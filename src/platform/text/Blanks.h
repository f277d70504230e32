#pragma once

#include <QByteArrayView>

// Blanks are what the kernel's /proc texts pad with: spaces and tabs. Line breaks are never
// blanks, so trimming cannot run one line into the next. (The initialisation files count ^Z as a
// blank too; IniText.cpp has its own.)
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
