#pragma once

#include <QRect>
#include <optional>

// The arithmetic of the work area, apart from the screen and the window manager it is read
// from.
namespace screenarea {

// One screen's work area in the toolkit's pixels: the screen less the desktop's panels.
// geometry and available are the toolkit's (available is the geometry itself where the
// toolkit knows no panels); published is the window manager's one rectangle in the X server's
// pixels, which may span several monitors, and ratio the screen's device pixels per pixel.
QRect workArea(const QRect& geometry, const QRect& available, const std::optional<QRect>& published,
               qreal ratio);

// A rectangle in pixels as twips.
QRect inTwips(const QRect& pixels);

}  // namespace screenarea
