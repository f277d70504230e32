#include "platform/linux/ScreenArea.h"

#include "platform/Units.h"

namespace screenarea {

QRect workArea(const QRect& geometry, const QRect& available, const std::optional<QRect>& published,
               qreal ratio) {
    // The toolkit leaves the work area out when the window manager's rectangle spans several
    // monitors; it is clipped to this one here.
    if (available != geometry || !published) return available;
    // Server pixels to the toolkit's: a screen's origin is not scaled, its extent is.
    const QPoint o = geometry.topLeft();
    const QRect area(o + (published->topLeft() - o) / ratio, published->size() / ratio);
    const QRect clipped = geometry.intersected(area);
    return clipped.isEmpty() ? available : clipped;
}

QRect inTwips(const QRect& pixels) {
    return {twips::fromPixels(pixels.x()), twips::fromPixels(pixels.y()),
            twips::fromPixels(pixels.width()), twips::fromPixels(pixels.height())};
}

}  // namespace screenarea
