// The frame keeper's hold on the windows it follows ends with it, and with them.
#include <QtTest>

#include <memory>

#include "platform/FrameKeeper.h"
#include "platform/Screen.h"

namespace {

class FixedScreen final : public Screen {
public:
    QRect screenTwips() override { return {0, 0, 9600, 7200}; }
    void onScreenChange(std::function<void()>) override {}
};

}  // namespace

class FrameKeeperTest : public QObject {
    Q_OBJECT
private slots:
    void followedWindowOutlivesTheKeeper();
    void keeperOutlivesTheFollowedWindow();
};

// The registry goes before the windows it closed, which are deleted later: the look the keeper
// meant to take at a window once the window manager had had time to frame it must not come.
void FrameKeeperTest::followedWindowOutlivesTheKeeper() {
    FixedScreen screen;
    QWidget window;
    window.resize(200, 100);
    auto keeper = std::make_unique<FrameKeeper>(screen);
    keeper->centre(window);
    window.show();
    keeper->shown(window);
    const QPoint placed = window.pos();
    keeper.reset();
    // Past the keeper's last look, with the event loop turning; the sanitizer build sees a use
    // of the keeper after its end.
    QTest::qWait(600);
    QVERIFY(window.isVisible());
    QCOMPARE(window.pos(), placed);
}

void FrameKeeperTest::keeperOutlivesTheFollowedWindow() {
    FixedScreen screen;
    FrameKeeper keeper(screen);
    QWidget other;
    other.resize(300, 200);
    {
        QWidget window;
        window.resize(200, 100);
        keeper.centre(window);
        window.show();
        keeper.shown(window);
    }
    QTest::qWait(600);
    // The keeper still centres what it is given, by the same rule.
    keeper.centre(other);
    // 640 x 480 pixels, the window 300 x 200 and not framed.
    QCOMPARE(other.pos(), QPoint(320 - 150, 240 - 100));
}

QTEST_MAIN(FrameKeeperTest)
#include "test_framekeeper.moc"
