#include "toolkit/Frame.h"

#include <QFontMetrics>
#include <QPainter>

#include "toolkit/Style.h"

namespace {
// The caption's distance from the frame's left edge, and the gap either side of it.
constexpr int kCaptionLeft = 8;
constexpr int kCaptionGap = 2;
}  // namespace

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

int Frame::topLine() const {
    return QFontMetrics(font()).height() / 2;
}

void Frame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Etched: a shadow line with a light one inside it and below it.
    const QRect line = rect().adjusted(0, topLine(), -2, -2);
    p.setPen(style::kShadow);
    p.drawRect(line);
    p.setPen(style::kWhite);
    p.drawRect(line.translated(1, 1));

    const QFontMetrics metrics(font());
    const QRect caption(kCaptionLeft, 0, metrics.horizontalAdvance(title()), metrics.height());
    p.fillRect(caption.adjusted(-kCaptionGap, 0, kCaptionGap, 0),
               palette().color(QPalette::Window));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, title());
}
