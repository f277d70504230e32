// The about box: design, gradient and its OK command.
#include <QPushButton>
#include <QtTest>

#include "platform/Units.h"
#include "support/TestProgram.h"
#include "toolkit/Label.h"

// Checks the about box as the registry builds it: its design, the black to blue gradient behind
// its labels, and the OK command that leads back to the control panel. The tests make a
// TestProgram of their own and ask the registry for the box, so no state passes from one to the
// next. Painting is judged from images and from the box's count of gradient paints. The tests that
// end at the panel run the start-up sequence first. The _data functions supply the rows for the
// tests of the same name.
class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void design();
    void gradient_data();
    void gradient();
    void reopeningPaintsSameImage();
    void coveringDoesNotRepaintBands();
    void okBringsBackPanelCentredAndEnabled();
    void enterAndAltORunOk_data();
    void enterAndAltORunOk();
};

// Places and sizes are written in twips and compared in pixels: at 15 twips to a pixel, 5310 by
// 4350 is 354 by 290. The box is not shown; asking the registry for it is enough to build it.
void AboutTest::design() {
    TestProgram p;
    AboutBox& a = p.reg().aboutbox();
    QCOMPARE(a.windowTitle(), QStringLiteral("About Vornell"));
    QVERIFY(!(a.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(a.size(), twips::size(5310, 4350));
    QCOMPARE(a.pos(), twips::point(3330, 2805));
    QCOMPARE(a.Label1->text(), QStringLiteral("Vornell"));
    QCOMPARE(a.Label1->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    QCOMPARE(a.Label1->font().pointSizeF(), 24.0);
    QCOMPARE(a.Label2->text(), QStringLiteral("Version 2.1"));
    QCOMPARE(a.Label2->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(a.Label3->palette().color(QPalette::WindowText), QColor(0, 255, 0));
    QCOMPARE(a.Label6->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    QCOMPARE(a.Label8->font().pointSizeF(), 9.75);
    QCOMPARE(a.Label4->geometry(), twips::rect(180, 3000, 4935, 615));
    QVERIFY(a.Label4->wordWrap());
    QCOMPARE(a.Command1->geometry(), twips::rect(3180, 3840, 1335, 375));
    QVERIFY(a.rect().contains(a.Command1->geometry()));
    QVERIFY(a.Command1->isDefault());
    QCOMPARE(a.Command1->text(), QStringLiteral("&OK"));
    for (Label* label : a.findChildren<Label*>()) {
        QVERIFY2(!label->autoFillBackground(), qPrintable(label->objectName()));  // transparent
        QVERIFY(label->alignment() & Qt::AlignHCenter);
        QVERIFY(!label->text().isEmpty());
    }
}

void AboutTest::gradient_data() {
    QTest::addColumn<double>("heightShare");
    QTest::addColumn<int>("blue");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("top band black") << 0.0 << 0 << 0;
    QTest::newRow("middle about half blue") << 0.5 << 128 << 2;
    QTest::newRow("bottom band full blue") << 1.0 << 255 << 0;
}

void AboutTest::gradient() {
    QFETCH(double, heightShare);
    QFETCH(int, blue);
    QFETCH(int, tolerance);
    TestProgram p;
    AboutBox& a = p.reg().aboutbox();
    p.reg().show(a);
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    const QImage image = a.grab().toImage();
    // A share of 1.0 gives image.height(), one row past the end, so it is held to the last row. In
    // an image of 290 rows, 0.5 gives row 145.
    const int y = qMin(image.height() - 1, int(heightShare * image.height()));
    // Read beside the labels, at the left edge, and at the right edge.
    for (const int x : {2, image.width() - 1}) {
        const QColor c = image.pixelColor(x, y);
        QCOMPARE(c.red(), 0);
        QCOMPARE(c.green(), 0);
        QVERIFY2(qAbs(c.blue() - blue) <= tolerance, qPrintable(QString::number(c.blue())));
    }
    // Bands run downwards in 256 steps.
    int last = -1;
    for (int row = 0; row < image.height(); ++row) {
        const int b = image.pixelColor(2, row).blue();
        // Neighbouring rows may share a blue value, as they must in an image of more than 256
        // rows, but it may not fall. Starting last at -1 lets a first row of 0 pass.
        QVERIFY(b >= last);
        last = b;
    }
}

// The first picture is taken as an image before OK closes its box. settle() then lets that box be
// deleted, so the paint count of 1 belongs to a newly built one.
void AboutTest::reopeningPaintsSameImage() {
    TestProgram p;
    const QImage first = p.reg().aboutbox().background().toImage();
    p.reg().aboutbox().okCommand();
    TestProgram::settle();
    AboutBox& again = p.reg().aboutbox();
    QCOMPARE(again.gradientPaints(), 1);
    QCOMPARE(again.background().toImage(), first);
}

void AboutTest::coveringDoesNotRepaintBands() {
    TestProgram p;
    AboutBox& a = p.reg().aboutbox();
    p.reg().show(a);
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    const QImage before = a.grab().toImage();
    QWidget cover;
    cover.setGeometry(a.geometry());
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
    a.repaint();
    // Still the one paint from building the box: being uncovered and repainted must reuse the
    // stored picture, not draw the bands again.
    QCOMPARE(a.gradientPaints(), 1);
    QCOMPARE(a.grab().toImage(), before);
}

void AboutTest::okBringsBackPanelCentredAndEnabled() {
    TestProgram p;
    p.reg().startUp();
    p.panel().mnuAbout->trigger();
    p.reg().close(p.panel());  // the panel went away meanwhile: OK creates it again
    TestProgram::settle();
    p.reg().aboutbox().Command1->click();
    // Asked before anything calls aboutbox() again, since that call would build a new box and hide
    // whether the old one went.
    QVERIFY(!p.reg().exists(WindowId::aboutbox));
    ControlPanel& panel = p.panel();
    QVERIFY(panel.isVisible());
    QVERIFY(panel.isEnabled());
    QCOMPARE(p.notCentred(panel), QString());
}

void AboutTest::enterAndAltORunOk_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0;
    QTest::newRow("Alt+O") << int(Qt::Key_O) << int(Qt::AltModifier);
}

void AboutTest::enterAndAltORunOk() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    TestProgram p;
    p.reg().startUp();
    p.gauge().openControlPanel();
    p.panel().mnuAbout->trigger();
    AboutBox& a = p.reg().aboutbox();
    QVERIFY(QTest::qWaitForWindowActive(&a));
    QTest::keyClick(&a, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Waits, because an access key such as Alt+O presses its button with a short animation, so the
    // box may outlive the key click.
    QTRY_VERIFY(!p.reg().exists(WindowId::aboutbox));
    QVERIFY(p.panel().isEnabled());
    // Escape and the window manager's close request do nothing.
    p.panel().mnuAbout->trigger();
    AboutBox& b = p.reg().aboutbox();
    QTest::keyClick(&b, Qt::Key_Escape);
    b.close();
    QVERIFY(p.reg().exists(WindowId::aboutbox));
    QVERIFY(b.isVisible());
}

QTEST_MAIN(AboutTest)
#include "test_about.moc"
