// The work area from the screen's geometry, the window manager's rectangle and the scale.
#include <QtTest>
#include <optional>

#include "platform/linux/ScreenArea.h"

// Runs tables of rectangles through two functions, one that works out a screen's work area and one
// that turns pixels into twips, and compares each result exactly. Qt Test calls a _data slot
// first, then the slot of the same name once per row, which fetches its columns by name and type.
// The rectangles all come from the rows, so the monitors of the machine running the test play no
// part. The optional rectangle has to be a registered metatype because it serves as a column.
Q_DECLARE_METATYPE(std::optional<QRect>)

class ScreenAreaTest : public QObject {
    Q_OBJECT
private slots:
    void workArea_data();
    void workArea();
    void twips_data();
    void twips();
};

void ScreenAreaTest::workArea_data() {
    // geometry and available in the toolkit's pixels, published in the server's.
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QRect>("available");
    // An empty optional means no rectangle was published, which differs from a published rectangle
    // without extent; both have rows, and both end in the whole screen.
    QTest::addColumn<std::optional<QRect>>("published");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRect>("area");

    const QRect hd(0, 0, 1920, 1080);
    QTest::newRow("nothing published: the whole screen")
        << hd << hd << std::optional<QRect>() << 1.0 << hd;
    // The only row where available differs from geometry: it is already 30 pixels short, so the
    // published rectangle, which would move the top to 30, is ignored.
    QTest::newRow("the toolkit's own work area wins")
        << hd << QRect(0, 0, 1920, 1050) << std::optional(QRect(0, 30, 1920, 1050)) << 1.0
        << QRect(0, 0, 1920, 1050);
    QTest::newRow("panel along the top")
        << hd << hd << std::optional(QRect(0, 30, 1920, 1050)) << 1.0 << QRect(0, 30, 1920, 1050);
    QTest::newRow("panel along the bottom")
        << hd << hd << std::optional(QRect(0, 0, 1920, 1040)) << 1.0 << QRect(0, 0, 1920, 1040);
    QTest::newRow("dock at the left")
        << hd << hd << std::optional(QRect(48, 0, 1872, 1080)) << 1.0 << QRect(48, 0, 1872, 1080);
    QTest::newRow("dock at the right")
        << hd << hd << std::optional(QRect(0, 0, 1872, 1080)) << 1.0 << QRect(0, 0, 1872, 1080);
    QTest::newRow("panels on all four edges")
        << hd << hd << std::optional(QRect(10, 20, 1880, 1030)) << 1.0 << QRect(10, 20, 1880, 1030);
    // One rectangle over a second monitor of 1280 pixels at the primary's right.
    QTest::newRow("spanning two monitors: clipped to the primary")
        << hd << hd << std::optional(QRect(0, 30, 3200, 1050)) << 1.0 << QRect(0, 30, 1920, 1050);
    // Clipping cuts the 1280 pixels left of the primary: 3200 - 1280 = 1920 wide, still starting
    // at x 1280.
    QTest::newRow("primary right of another: clipped, its offset kept")
        << QRect(1280, 0, 1920, 1080) << QRect(1280, 0, 1920, 1080)
        << std::optional(QRect(0, 24, 3200, 1056)) << 1.0 << QRect(1280, 24, 1920, 1056);
    // The published area ends at 2074 and the screen starts at 1024, leaving 2074 - 1024 = 1050 of
    // its 1080 rows.
    QTest::newRow("primary below another")
        << QRect(0, 1024, 1920, 1080) << QRect(0, 1024, 1920, 1080)
        << std::optional(QRect(0, 0, 1920, 2074)) << 1.0 << QRect(0, 1024, 1920, 1050);
    // It starts at x 2000, past the right edge at 1920, so clipping leaves nothing to use.
    QTest::newRow("outside the screen: the whole screen")
        << hd << hd << std::optional(QRect(2000, 0, 1280, 1024)) << 1.0 << hd;
    QTest::newRow("empty rectangle: the whole screen")
        << hd << hd << std::optional(QRect(0, 30, 0, 0)) << 1.0 << hd;

    // 1920 x 1080 server pixels shown at twice the size, then at a quarter more.
    const QRect half(0, 0, 960, 540);
    QTest::newRow("scale 2: extent halved")
        << half << half << std::optional(QRect(0, 60, 1920, 1020)) << 2.0 << QRect(0, 30, 960, 510);
    const QRect fifth(0, 0, 1536, 864);
    QTest::newRow("scale 1.25: extent divided")
        << fifth << fifth << std::optional(QRect(0, 40, 1920, 1040)) << 1.25
        << QRect(0, 32, 1536, 832);
    // 27 / 1.25 = 21.6 and 1053 / 1.25 = 842.4 pixels: each rounded to the nearest.
    QTest::newRow("scale 1.25: fractions rounded")
        << fifth << fifth << std::optional(QRect(0, 27, 1920, 1053)) << 1.25
        << QRect(0, 22, 1536, 842);
    // The screen's origin stays in server pixels; what lies from it is scaled.
    QTest::newRow("scale 2, primary right of another")
        << QRect(1280, 0, 960, 540) << QRect(1280, 0, 960, 540)
        << std::optional(QRect(0, 60, 3200, 1020)) << 2.0 << QRect(1280, 30, 960, 510);
}

void ScreenAreaTest::workArea() {
    QFETCH(QRect, geometry);
    QFETCH(QRect, available);
    QFETCH(std::optional<QRect>, published);
    QFETCH(qreal, ratio);
    // In the last row 3200 - 1280 = 1920 server pixels lie right of the origin; halved they give
    // 960, while x stays 1280.
    QTEST(screenarea::workArea(geometry, available, published, ratio), "area");
}

void ScreenAreaTest::twips_data() {
    QTest::addColumn<QRect>("pixels");
    QTest::addColumn<QRect>("twips");
    QTest::newRow("below a top panel") << QRect(0, 30, 1920, 1050) << QRect(0, 450, 28800, 15750);
    // 15 twips to the pixel, for position and extent alike: -1280 becomes -19200 and keeps its
    // sign, 1024 becomes 15360.
    QTest::newRow("primary left of the origin")
        << QRect(-1280, 0, 1280, 1024) << QRect(-19200, 0, 19200, 15360);
}

void ScreenAreaTest::twips() {
    QFETCH(QRect, pixels);
    QTEST(screenarea::inTwips(pixels), "twips");
}

QTEST_MAIN(ScreenAreaTest)
#include "test_screenarea.moc"
