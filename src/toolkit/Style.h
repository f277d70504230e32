#pragma once

#include <QColor>
#include <QFont>
#include <QString>

// The colours and the font the windows are drawn in, defined once.
namespace style {

inline const QColor kRed{255, 0, 0};
inline const QColor kYellow{255, 255, 0};
inline const QColor kGreen{0, 255, 0};
inline const QColor kBlue{0, 0, 255};
inline const QColor kDarkBlue{0, 0, 192};
inline const QColor kPurple{192, 0, 192};
inline const QColor kWhite{255, 255, 255};
inline const QColor kBlack{0, 0, 0};
// The face of the 3-D panels and buttons and the background of the framed windows.
inline const QColor kFace{192, 192, 192};
// The shadow of a bevel, and greyed text.
inline const QColor kShadow{128, 128, 128};

// Metrically the same as the sans-serif font the designs were drawn with.
inline const QString kFontFamily = QStringLiteral("Liberation Sans");

inline QFont sans(double points, bool bold = false) {
    QFont f(kFontFamily);
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace style
