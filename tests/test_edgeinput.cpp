// Pointer events from the strip's layer surface reach its widgets as clicks on its window do:
// the strip kept off screen, a press and release at a control's place runs its command.
#include <QTest>

#include "platform/linux/LayerSurface.h"
#include "support/TestProgram.h"
#include "toolkit/Button3D.h"

class TestEdgeInput : public QObject {
    Q_OBJECT
private slots:
    void clickRunsTheControlsCommand_data();
    void clickRunsTheControlsCommand();
    void pressAloneDoesNothing();
};

void TestEdgeInput::clickRunsTheControlsCommand_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("control");
    // The question asked, or empty for the panel shown.
    QTest::addColumn<QString>("question");
    const QByteArray oneRow = "[Options]\nShowDateAndTime=0\n";
    const QByteArray twoRows = "[Options]\nShowDateAndTime=1\n";
    const QString restart = QStringLiteral("Are you sure you want to restart Windows?");
    const QString exit = QStringLiteral("Are you sure you want to exit Windows?");
    QTest::newRow("GDI gauge") << oneRow << "Panel3D2" << QString();
    QTest::newRow("USER caption") << oneRow << "Label4" << QString();
    QTest::newRow("date") << twoRows << "Panel3D4" << QString();
    QTest::newRow("time caption") << twoRows << "Label1" << QString();
    QTest::newRow("R") << oneRow << "Command3D1" << restart;
    QTest::newRow("X beside R") << oneRow << "Command3D3" << exit;
    QTest::newRow("X below R") << twoRows << "Command3D2" << exit;
}

// The program as the layer surface has it: the strip's window never on screen.
static std::unique_ptr<TestProgram> offScreenStrip(const QByteArray& settings) {
    auto p = std::make_unique<TestProgram>();
    p->system.writeSettingsFile(settings);
    p->gauge().setAttribute(Qt::WA_DontShowOnScreen);
    p->start();
    return p;
}

static QPointF middleOf(GaugeWindow& strip, const QString& name) {
    auto* w = strip.findChild<QWidget*>(name);
    return w ? QRectF(w->mapTo(&strip, QPoint()), w->size()).center() : QPointF(-1, -1);
}

void TestEdgeInput::clickRunsTheControlsCommand() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, control);
    QFETCH(QString, question);
    auto p = offScreenStrip(settings);
    GaugeWindow& strip = p->gauge();
    QVERIFY(strip.isVisible());
    const QPointF at = middleOf(strip, control);
    QVERIFY2(strip.rect().contains(at.toPoint()), qPrintable(control + " is not in the strip"));
    QVERIFY(!p->panel().isVisible());

    wayland::sendPointer(strip, QEvent::Enter, at, Qt::NoButton, Qt::NoButton);
    wayland::sendPointer(strip, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    wayland::sendPointer(strip, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    wayland::sendPointer(strip, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    TestProgram::settle();

    if (question.isEmpty()) {
        QVERIFY(p->reg().exists(WindowId::Form2));
        QVERIFY(p->panel().isVisible());
        QVERIFY(p->dialogs.shown.empty());
    } else {
        QCOMPARE(p->dialogs.shown.size(), std::size_t{1});
        QCOMPARE(p->dialogs.shown.front().text, question);
        QVERIFY(!p->reg().exists(WindowId::Form2) || !p->panel().isVisible());
    }
}

void TestEdgeInput::pressAloneDoesNothing() {
    // A button runs its command on release, as on screen: a press that leaves the button and
    // is released elsewhere asks nothing.
    auto p = offScreenStrip("[Options]\nShowDateAndTime=0\n");
    GaugeWindow& strip = p->gauge();
    const QPointF r = middleOf(strip, QStringLiteral("Command3D1"));
    const QPointF gauge = middleOf(strip, QStringLiteral("Panel3D2"));
    wayland::sendPointer(strip, QEvent::MouseButtonPress, r, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(strip.Command3D1->isDown());
    wayland::sendPointer(strip, QEvent::MouseMove, gauge, Qt::NoButton, Qt::LeftButton);
    wayland::sendPointer(strip, QEvent::MouseButtonRelease, gauge, Qt::LeftButton, Qt::NoButton);
    TestProgram::settle();
    QVERIFY(!strip.Command3D1->isDown());
    QVERIFY(p->dialogs.shown.empty());
    QVERIFY(!p->reg().exists(WindowId::Form2) || !p->panel().isVisible());
}

QTEST_MAIN(TestEdgeInput)
#include "test_edgeinput.moc"
