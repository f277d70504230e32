#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

// Designs are laid out in twips; Qt's device-independent pixel is 15 of them.
namespace twips {

inline constexpr int kPerPixel = 15;

inline int toPixels(double t) {
    return static_cast<int>(std::lround(t / kPerPixel));
}

inline int fromPixels(int px) {
    return px * kPerPixel;
}

// Edges are rounded, not sizes, so neighbours that share an edge in twips share it in pixels.
inline QRect rect(int left, int top, int width, int height) {
    const int l = toPixels(left);
    const int t = toPixels(top);
    return {l, t, toPixels(left + width) - l, toPixels(top + height) - t};
}

inline QSize size(int width, int height) {
    return {toPixels(width), toPixels(height)};
}

inline QPoint point(int x, int y) {
    return {toPixels(x), toPixels(y)};
}

}  // namespace twips
