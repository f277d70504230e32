/*
 * Builds the options window and carries the user's choices between its boxes and the settings
 * file. The constructor creates and wires the controls without reading a setting; onLoad then
 * fills the boxes and onActivate the two resource lines. A click on a box writes nothing:
 * okCommand is what stores the options. The alarm marks only show what the file says, and picking
 * one opens that alarm's editor. Mouse moves over the watched controls pass through eventFilter to
 * hover, which sets the hint line.
 */
#include "panel/ControlPanel.h"

#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/WindowRegistry.h"
#include "platform/Readings.h"
#include "platform/Session.h"
#include "platform/Stacking.h"
#include "settings/Settings.h"
#include "toolkit/CheckBox.h"
#include "toolkit/FillPanel.h"
#include "toolkit/Frame.h"
#include "toolkit/Label.h"
#include "toolkit/MarkMenuStyle.h"
#include "toolkit/Place.h"
#include "toolkit/ProgramIcon.h"
#include "toolkit/Style.h"

namespace {

using namespace style;

// Positions are in twips, 1/1440 inch, relative to parent. The red goes into a copy of the box's
// own palette, so its other colours stay as they were.
CheckBox* makeCheck(QWidget* parent, const QString& text, int l, int t, int w, const char* name) {
    auto* box = twips::place(new CheckBox(text, parent), l, t, w, 255, name);
    QPalette p = box->palette();
    p.setColor(QPalette::WindowText, kRed);
    box->setPalette(p);
    return box;
}

// With points left at 0 the label keeps the font it was created with; a positive size changes only
// the size, not the family.
Label* makeLabel(QWidget* parent, const QString& text, int l, int t, int w, int h, const char* name,
                 const QColor& colour, double points = 0) {
    auto* label =
        twips::place(new Label(text, parent, Qt::AlignHCenter | Qt::AlignTop), l, t, w, h, name);
    label->setTextColor(colour);
    if (points > 0) {
        QFont f = label->font();
        f.setPointSizeF(points);
        label->setFont(f);
    }
    return label;
}

QString percent(int value) {
    return QString::number(value) + u'%';
}

}  // namespace

// The control members are plain pointers that own nothing: each control has the panel, or a widget
// inside it, as its Qt parent and is deleted with it.
ControlPanel::ControlPanel(WindowRegistry& registry, Settings& settings, Readings& readings,
                           Stacking& stacking, Session& session)
    : Form(registry, WindowId::Form2),
      settings_(settings),
      readings_(readings),
      stacking_(stacking),
      session_(session) {
    setTitledWithoutControlMenu(QStringLiteral("Vornell"));
    setWindowIcon(programIcon());
    setBackground(kFace);

    menuBar = new QMenuBar(this);
    mnuAlarms = menuBar->addMenu(QStringLiteral("&Alarms"));
    mnuAlarms->setObjectName(QStringLiteral("mnuAlarms"));
    // An alarm mark is a check mark or nothing.
    mnuAlarms->setStyle(new MarkMenuStyle(mnuAlarms));
    mnuAl1 = mnuAlarms->addAction(QStringLiteral("Alarm &1"));
    mnuAl2 = mnuAlarms->addAction(QStringLiteral("Alarm &2"));
    mnuAl3 = mnuAlarms->addAction(QStringLiteral("Alarm &3"));
    mnuAl4 = mnuAlarms->addAction(QStringLiteral("Alarm &4"));
    mnuHelp = menuBar->addMenu(QStringLiteral("&Help"));
    mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    mnuAbout = mnuHelp->addAction(QStringLiteral("A&bout..."));
    // The lambda copies n, so each item keeps its own alarm number. Being checkable, an item flips
    // its mark when picked, though no setting has changed; the refresh at the menu's next opening
    // puts the mark right.
    for (int n = 1; n <= 4; ++n) {
        QAction* item = alarmMark(n);
        item->setObjectName(QStringLiteral("mnuAl%1").arg(n));
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [this, n] { openAlarmEditor(n); });
    }
    connect(mnuAlarms, &QMenu::aboutToShow, this, &ControlPanel::refreshAlarmMarks);
    connect(mnuAbout, &QAction::triggered, this, &ControlPanel::openAboutBox);

    // The layout keeps the menu bar above this widget, so the positions of the controls count from
    // below the bar, whatever its height.
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(client);

    // The captions of Label2 and Label3 are placeholders until onActivate replaces them.
    Label2 = makeLabel(client, QStringLiteral("Label2"), 840, 120, 4455, 255, "Label2", kBlue);
    Label3 = makeLabel(client, QStringLiteral("Label3"), 840, 420, 4455, 255, "Label3", kBlue);
    Check1 = makeCheck(client, QStringLiteral("Always On Top"), 720, 900, 1575, "Check1");
    Check2 = makeCheck(client, QStringLiteral("Show Date and Time"), 720, 1200, 2055, "Check2");
    Check3 = makeCheck(client, QStringLiteral("Enable Alarms"), 720, 1500, 1515, "Check3");
    Check4 = makeCheck(client, QStringLiteral("Hourly Chime"), 720, 1800, 1455, "Check4");
    Frame1 = twips::place(new Frame(QStringLiteral("Show Vornell"), client), 3660, 900, 1635, 1155,
                          "Frame1");
    // Placed within Frame1, not the client area: 180, 420 here is 3840, 1320 in the client.
    Check5 = makeCheck(Frame1, QStringLiteral("On Top"), 180, 420, 1155, "Check5");
    Check6 = makeCheck(Frame1, QStringLiteral("On Bottom"), 180, 780, 1395, "Check6");
    Command1 = twips::place(new QPushButton(QStringLiteral("OK"), client), 4200, 2340, 1695, 315,
                            "Command1");
    Command2 = twips::place(new QPushButton(QStringLiteral("Exit Vornell"), client), 4200, 2880,
                            1695, 315, "Command2");
    Command3 = twips::place(new QPushButton(QStringLiteral("Restart Windows"), client), 4200, 3420,
                            1695, 315, "Command3");
    Command1->setDefault(true);
    // Enter runs OK wherever the focus is, never the focused Exit or Restart button.
    Command2->setAutoDefault(false);
    Command3->setAutoDefault(false);
    Label1 = makeLabel(client, QStringLiteral("Vornell version 2.1"), 600, 2640, 2895, 375,
                       "Label1", kDarkBlue, 12);
    Label6 = makeLabel(client, QStringLiteral("Free software: share it and change it."), 420, 3300,
                       3255, 210, "Label6", kDarkBlue, 8.25);
    Label7 = makeLabel(client, QStringLiteral("Made for Linux."), 1200, 3480, 1695, 210, "Label7",
                       kDarkBlue, 8.25);
    // The two panels are siblings, so the later one lies on top. The outer ends at 3825 + 495 =
    // 4320, the client's height; the inner ends at 4245, which leaves a border of 75 above and
    // below it and 60 at each side.
    Panel3D1 = twips::place(new FillPanel(client), 0, 3825, 6135, 495, "Panel3D1");
    Panel3D2 = twips::place(new FillPanel(client), 60, 3900, 6015, 345, "Panel3D2");
    Label4 = twips::place(new Label(QString(), Panel3D2), 60, 60, 5715, 225, "Label4");
    Label4->setFont(sans(8.25));

    // Each call continues from the box that the one before ended on, so the pairs must stay in
    // this order to give one chain.
    QWidget::setTabOrder(Check1, Check2);
    QWidget::setTabOrder(Check2, Check3);
    QWidget::setTabOrder(Check3, Check4);
    QWidget::setTabOrder(Check4, Check5);
    QWidget::setTabOrder(Check5, Check6);
    QWidget::setTabOrder(Check6, Command1);
    QWidget::setTabOrder(Command1, Command2);
    QWidget::setTabOrder(Command2, Command3);

    // Tracking makes moves arrive with no button held; without it a label would give no hint on
    // mere hovering. The list type is spelled out because boxes and labels share no deducible
    // pointer type.
    for (QWidget* w :
         std::initializer_list<QWidget*>{Check1, Check2, Check3, Check4, Label1, Label6, Label7}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
    connect(Check3, &QCheckBox::clicked, this,
            [this] { mnuAlarms->menuAction()->setEnabled(Check3->value() != 0); });
    // The signal clicked comes from a click, not from a state set by code, so clearing the other
    // box does not set off its handler in turn.
    connect(Check5, &QCheckBox::clicked, this, [this] { Check6->setValue(0); });
    connect(Check6, &QCheckBox::clicked, this, [this] { Check5->setValue(0); });
    connect(Command1, &QPushButton::clicked, this, &ControlPanel::okCommand);
    connect(Command2, &QPushButton::clicked, this, &ControlPanel::exitCommand);
    connect(Command3, &QPushButton::clicked, this, &ControlPanel::restartCommand);

    setClientSizeTwips(6135, 4320, client);
    moveTwips(2910, 2730);
}

ControlPanel::~ControlPanel() = default;

// Numbers other than 1 to 3 fall through to the fourth mark, so the result is never a missing
// case.
QAction* ControlPanel::alarmMark(int n) const {
    switch (n) {
        case 1:
            return mnuAl1;
        case 2:
            return mnuAl2;
        case 3:
            return mnuAl3;
        default:
            return mnuAl4;
    }
}

// The path is set before the first read, as the reads below depend on it.
void ControlPanel::onLoad() {
    settings_.setPathFromProgramDirectory();
    const auto flag = [this](QStringView section, QStringView key) {
        return CheckBox::fromText(settings_.read(section, key));
    };
    Check1->setValue(flag(u"Options", u"AlwaysOnTop"));
    Check2->setValue(flag(u"Options", u"ShowDateAndTime"));
    Check3->setValue(flag(u"Options", u"EnableAlarm"));
    Check4->setValue(flag(u"Options", u"HourlyChime"));
    Check5->setValue(flag(u"View", u"ShowOnTop"));
    refreshAlarmMarks();
    // Check6 has no setting of its own: it is the opposite of Check5, so a stored 0 ticks it and
    // anything else clears it. Check5 must be filled first.
    Check6->setValue(Check5->value() == 0 ? 1 : 0);
    // Filling Check3 from code emits no clicked, so the menu is enabled or greyed here as well as
    // in the click handler.
    mnuAlarms->menuAction()->setEnabled(Check3->value() != 0);
}

// For n = 1 the key is Alarm1Enabled; a value that reads as nonzero sets the mark.
void ControlPanel::refreshAlarmMarks() {
    for (int n = 1; n <= 4; ++n) {
        const QString key = QStringLiteral("Alarm%1Enabled").arg(n);
        alarmMark(n)->setChecked(CheckBox::fromText(settings_.read(u"Alarms", key)) != 0);
    }
}

// The figures are taken at each activation and stand still in between. Argument 1 is the GDI
// figure and 2 the User one, while the caption names GDI first.
void ControlPanel::onActivate() {
    const int s = readings_.GetFreeSystemResources(0);
    const int u = readings_.GetFreeSystemResources(2);
    const int g = readings_.GetFreeSystemResources(1);
    Label2->setCaption(QStringLiteral("Free Sys Resources: ") + percent(s) +
                       QStringLiteral("  GDI: ") + percent(g) + QStringLiteral("  User: ") +
                       percent(u));
    // Whole kilobytes, with the remainder dropped: 2047 bytes would show as 1 KB.
    const std::uint64_t kb = readings_.GetFreeSpace(0) / 1024;
    Label3->setCaption(QStringLiteral("Free Memory: ") + QString::number(kb) +
                       QStringLiteral(" KB"));
}

// The move is only looked at, then handed on, so the control still gets it.
bool ControlPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) hover(watched);
    return Form::eventFilter(watched, event);
}

void ControlPanel::hover(QObject* control) {
    struct Hint {
        CheckBox* box;
        const char* on;
        const char* off;
    };
    const Hint hints[] = {
        {Check1, "Click here to deactivate Always On Top", "Click here to activate Always On Top"},
        {Check2, "Click here to hide Date and Time", "Click here to show Date and Time"},
        {Check3, "Click here to Disable Alarms", "Click here to Enable Alarms"},
        {Check4, "Click here to disable Hourly Chime", "Click here to enable Hourly Chime"},
    };
    // The hint tells what a click would do, so a box at 1 gets the deactivating text. It is chosen
    // at the move: a click alone leaves the old hint until the mouse moves again.
    for (const Hint& h : hints) {
        if (control == h.box) {
            Label4->setCaption(QLatin1String(h.box->value() == 1 ? h.on : h.off));
            return;
        }
    }
    for (Label* label : {Label1, Label6, Label7}) {
        if (control == label) Label4->setCaption(label->text());
    }
}

// Values are stored as digits, so a ticked box becomes "1". Check6 is left out because onLoad
// derives it from Check5. Closing comes last, after the boxes have been read.
void ControlPanel::okCommand() {
    const auto digits = [](const CheckBox* box) { return QString::number(box->value()); };
    settings_.write(u"Options", u"AlwaysOnTop", digits(Check1));
    settings_.write(u"Options", u"ShowDateAndTime", digits(Check2));
    settings_.write(u"Options", u"EnableAlarm", digits(Check3));
    settings_.write(u"Options", u"HourlyChime", digits(Check4));
    settings_.write(u"View", u"ShowOnTop", digits(Check5));
    stacking_.SetWindowPos(registry().window(WindowId::Form1), Check1->value() == 1);
    registry().close(*this);
}

// Leaves the panel without storing the option boxes; only OK does that.
void ControlPanel::openAlarmEditor(int n) {
    registry().show(registry().window(alarmEditorId(n)));
    registry().close(*this);
}

// Disabled first, so that no button or menu of the panel can be used behind the box; it is still
// disabled when this returns.
void ControlPanel::openAboutBox() {
    setEnabled(false);
    registry().showCentred(registry().window(WindowId::aboutbox));
}

// The same call that main's session filter makes; changed boxes are not stored.
void ControlPanel::exitCommand() {
    registry().endProgram();
}

void ControlPanel::restartCommand() {
    session_.ExitWindows(ExitCode::RestartWindows, 0);
}
