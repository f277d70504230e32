// The message box that returns at once: what it shows, and how its answer comes back.
#include <QApplication>
#include <QMessageBox>
#include <QtTest>
#include <memory>
#include <optional>

#include "platform/QtDialogs.h"
#include "platform/Units.h"
#include "support/FakeSystem.h"

namespace {

// Tests QtDialogs with real message boxes: opening one returns at once, and its answer reaches a
// callback later. The boxes are found by searching the application's visible top-level windows,
// because openMsgBox() is not asked for one. A test opens boxes, presses a key or ends the life of
// the receiver or the dialogs, and then counts the answers. settle() runs before the final checks,
// so that a late answer or a box waiting to be deleted is dealt with first.
QList<QMessageBox*> boxesShown() {
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes << box;
    return boxes;
}

// Lets a box that was answered go.
void settle() {
    // Events first, so that a closing box can ask for its deletion. processEvents() may leave such
    // deferred deletions waiting when no event loop runs, so they are sent explicitly afterwards.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class BoxesTest : public QObject {
    Q_OBJECT
private slots:
    void answeredLater_data();
    void answeredLater();
    void answerDroppedWithItsReceiver();
    void openBoxesGoWithTheDialogs();
};

// Escape on a box with just OK counts as OK. The question has No as its default, so Return gives
// No, while the plain letter Y, without Alt, gives Yes. The row without a title expects the
// program's own title in its place.
void BoxesTest::answeredLater_data() {
    QTest::addColumn<int>("style");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    QTest::newRow("alarm, Return")
        << MsgStyle::Information << "Alarm 1" << int(QMessageBox::Information)
        << int(Qt::Key_Return) << MsgResult::Ok;
    QTest::newRow("alarm, Escape")
        << MsgStyle::Information << "Alarm 4" << int(QMessageBox::Information)
        << int(Qt::Key_Escape) << MsgResult::Ok;
    QTest::newRow("write error, no title") << MsgStyle::OkOnly << "" << int(QMessageBox::NoIcon)
                                           << int(Qt::Key_Return) << MsgResult::Ok;
    QTest::newRow("question, Return takes No")
        << MsgStyle::YesNoStopDefaultNo << "Exit Windows?" << int(QMessageBox::Critical)
        << int(Qt::Key_Return) << MsgResult::No;
    QTest::newRow("question, Y") << MsgStyle::YesNoStopDefaultNo << "Restart Windows?"
                                 << int(QMessageBox::Critical) << int(Qt::Key_Y) << MsgResult::Yes;
}

void BoxesTest::answeredLater() {
    QFETCH(int, style);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(int, key);
    QFETCH(int, expected);
    FakeSystem system;
    // In twips: at 15 to a pixel the area starts at 80,30 and is 560 by 450, so its middle is near
    // 360,255. Being off the origin, it shows up a box centred without regard to the area's
    // corner.
    system.screen = QRect(1200, 450, 8400, 6750);  // beside a bar on the left, below one on top
    QtDialogs dialogs(system.frames());
    QObject receiver;
    QList<int> answers;
    const QString text = QStringLiteral("It is 07:30 AM.  <b>not bold</b>");
    // Answers go into a list and not a single variable, so a callback run twice would fail the
    // comparison with the one expected value.
    dialogs.openMsgBox(text, style, title, receiver, [&answers](int a) { answers << a; });
    // Back at once, with the box open and no answer yet.
    QVERIFY(answers.isEmpty());
    const QList<QMessageBox*> shown = boxesShown();
    QCOMPARE(shown.size(), qsizetype(1));
    QMessageBox* box = shown[0];
    QCOMPARE(QApplication::activeModalWidget(), box);
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->windowTitle(), title.isEmpty() ? QStringLiteral("Vornell v2.1") : title);
    QCOMPARE(int(box->icon()), icon);
    // Centred by its outer frame, the box itself where no window manager frames it.
    const QRect area(twips::point(1200, 450), twips::size(8400, 6750));
    const QPoint offCentre = box->frameGeometry().center() - area.center();
    QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1,
             qPrintable(QStringLiteral("%1,%2 off centre").arg(offCentre.x()).arg(offCentre.y())));
    // Events go on meanwhile.
    bool timerRan = false;
    QTimer::singleShot(0, [&timerRan] { timerRan = true; });
    QTRY_VERIFY(timerRan);
    QVERIFY(answers.isEmpty());

    // Becomes null when the box is destroyed, which the plain pointer would not show. That is how
    // the end of the test can tell that an answered box is deleted and not merely hidden.
    const QPointer<QMessageBox> closing(box);
    QTest::keyClick(box, Qt::Key(key));
    QTRY_COMPARE(answers, QList<int>{expected});
    settle();
    QVERIFY(!closing);
}

void BoxesTest::answerDroppedWithItsReceiver() {
    FakeSystem system;
    QtDialogs dialogs(system.frames());
    auto receiver = std::make_unique<QObject>();
    int answered = 0;
    dialogs.openMsgBox(QStringLiteral("It is 07:30 AM.  "), MsgStyle::Information,
                       QStringLiteral("Alarm 1"), *receiver, [&answered](int) { ++answered; });
    QCOMPARE(boxesShown().size(), qsizetype(1));
    // The receiver goes while its box is open. The box must stay, since the next line still finds
    // it and presses Return, but the callback must not run.
    receiver.reset();
    QTest::keyClick(boxesShown().value(0), Qt::Key_Return);
    settle();
    QVERIFY(boxesShown().isEmpty());
    QCOMPARE(answered, 0);
}

void BoxesTest::openBoxesGoWithTheDialogs() {
    FakeSystem system;
    QObject receiver;
    int answered = 0;
    {
        // The inner block ends the dialogs' life while two boxes are open and the receiver is
        // still there. The boxes must be gone straight after it, before settle(), and going this
        // way must not count as an answer.
        QtDialogs dialogs(system.frames());
        for (int n = 1; n <= 2; ++n)
            dialogs.openMsgBox(QStringLiteral("It is 07:30 AM.  "), MsgStyle::Information,
                               QStringLiteral("Alarm %1").arg(n), receiver,
                               [&answered](int) { ++answered; });
        QCOMPARE(boxesShown().size(), qsizetype(2));
    }
    QVERIFY(boxesShown().isEmpty());
    settle();
    QCOMPARE(answered, 0);
}

QTEST_MAIN(BoxesTest)
#include "test_boxes.moc"
