// What the window hints read back from a real X server with no window manager, which leaves
// the root's properties to the test: the window manager's list of what it supports is read
// whole, however long it is.

#include "platform/WindowHints.h"

#include <QApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t intern(xcb_connection_t* c, const QByteArray& name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.constData()), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Sets the root's _NET_SUPPORTED to `count` atoms, the frame request among them at `at`
// (none when at is -1), and waits for the server to have it.
void announce(int count, int at) {
    xcb_connection_t* c = connection();
    std::vector<xcb_atom_t> atoms;
    for (int i = 0; i < count; ++i) {
        atoms.push_back(i == at ? intern(c, "_NET_REQUEST_FRAME_EXTENTS")
                                : intern(c, "_VORNELL_TEST_" + QByteArray::number(i)));
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, intern(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(atoms.size()), atoms.data());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

class TestX11Hints : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!connection()) QSKIP("not on an X server");
    }

    void frameRequestsAnswered_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("answers");
        QTest::newRow("first of a short list") << 10 << 0 << true;
        QTest::newRow("last of 64") << 64 << 63 << true;
        QTest::newRow("65th") << 65 << 64 << true;
        QTest::newRow("last of 200") << 200 << 199 << true;
        QTest::newRow("not among 200") << 200 << -1 << false;
        QTest::newRow("empty list") << 0 << -1 << false;
    }

    void frameRequestsAnswered() {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(bool, answers);
        announce(count, at);
        QCOMPARE(windowhints::answersFrameRequests(), answers);
    }
};

QTEST_MAIN(TestX11Hints)
#include "x11_hints.moc"
