/*
 * Edits one alarm's time, message and enabled flag, which live in the settings under keys made
 * from the alarm number. The constructor builds the controls, then onLoad() fills them from the
 * settings; OK writes them back and Cancel does not. Both end in backToPanel(), where the registry
 * discards this window, so the next opening builds a new editor and reads the stored values again.
 */
#include "alarms/AlarmEditor.h"

#include <QAction>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/WindowRegistry.h"
#include "panel/ControlPanel.h"
#include "settings/Settings.h"
#include "toolkit/CheckBox.h"
#include "toolkit/Label.h"
#include "toolkit/MaskedEdit.h"
#include "toolkit/Place.h"
#include "toolkit/Style.h"

namespace {

constexpr int kSelectEverything = 65000;

}  // namespace

// The number should be 1 to 4: alarmEditorId() clamps it for the window id, but the settings keys
// use it as given.
AlarmEditor::AlarmEditor(WindowRegistry& registry, int alarm, Settings& settings)
    : Form(registry, alarmEditorId(alarm)), alarm_(alarm), settings_(settings) {
    setTitledWithoutControlMenu(QStringLiteral("Alarm %1").arg(alarm));
    setBackground(style::kFace);

    auto* client = new QWidget(this);
    client->move(0, 0);
    MaskedEdit1 = twips::place(new MaskedEdit(client), 1500, 540, 975, 285, "MaskedEdit1");
    Text1 = twips::place(new QLineEdit(client), 1500, 960, 2355, 285, "Text1");
    Command1 = twips::place(new QPushButton(QStringLiteral("&OK"), client), 600, 1500, 1215, 375,
                            "Command1");
    Command2 = twips::place(new QPushButton(QStringLiteral("&Cancel"), client), 2220, 1500, 1215,
                            375, "Command2");
    Label1 =
        twips::place(new Label(QStringLiteral("Alarm Time"), client, Qt::AlignRight | Qt::AlignTop),
                     180, 600, 1215, 195, "Label1");
    Label2 =
        twips::place(new Label(QStringLiteral("Message"), client, Qt::AlignRight | Qt::AlignTop),
                     180, 1020, 1215, 195, "Label2");
    Check1 = twips::place(new CheckBox(QStringLiteral("Alarm Enabled"), client), 180, 180, 1515,
                          195, "Check1");
    // Caption at the left, box at its right.
    Check1->setLayoutDirection(Qt::RightToLeft);
    Label1->setBuddy(MaskedEdit1);
    Label2->setBuddy(Text1);
    // Enter presses the focused button, and OK when no button has the focus: a user who tabs
    // to Cancel to keep the stored alarm gets Cancel.
    Command1->setDefault(true);
    Command1->setAutoDefault(true);
    Command2->setAutoDefault(true);

    // Tab goes from time to message, OK, Cancel and last the check box, although that stands at
    // the top. Each call builds on the one before, so their order matters.
    QWidget::setTabOrder(MaskedEdit1, Text1);
    QWidget::setTabOrder(Text1, Command1);
    QWidget::setTabOrder(Command1, Command2);
    QWidget::setTabOrder(Command2, Check1);

    connect(MaskedEdit1, &MaskedEdit::focusGained, this, [this] { selectAll(MaskedEdit1); });
    // QLineEdit has no signal for gaining focus, so eventFilter() watches for it.
    Text1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &AlarmEditor::okCommand);
    connect(Command2, &QPushButton::clicked, this, &AlarmEditor::cancelCommand);
    // Clicked is emitted for the user's clicks but not by setChecked(), so the mark follows user
    // action.
    connect(Check1, &QCheckBox::clicked, this, &AlarmEditor::toggleAlarmMark);

    setClientSizeTwips(4035, 2025, client);
    moveTwips(3885, 3435);
}

AlarmEditor::~AlarmEditor() = default;

QString AlarmEditor::key(const char* what) const {
    // For alarm 2, "Time" gives "Alarm2Time". Reading and writing both build their keys here, so
    // they cannot drift apart.
    return QStringLiteral("Alarm%1%2").arg(alarm_).arg(QLatin1String(what));
}

void AlarmEditor::onLoad() {
    MaskedEdit1->loadText(settings_.read(u"Alarms", key("Time")));
    Text1->setText(settings_.read(u"Alarms", key("Message")));
    Check1->setValue(CheckBox::fromText(settings_.read(u"Alarms", key("Enabled"))));
}

void AlarmEditor::okCommand() {
    // The time is stored as formattedText() gives it, and onLoad() hands that string to
    // loadText(); the two forms must stay compatible.
    settings_.write(u"Alarms", key("Time"), MaskedEdit1->formattedText());
    settings_.write(u"Alarms", key("Message"), Text1->text());
    settings_.write(u"Alarms", key("Enabled"), QString::number(Check1->value()));
    backToPanel();
}

void AlarmEditor::cancelCommand() {
    backToPanel();
}

void AlarmEditor::backToPanel() {
    registry().returnToPanel(*this);
}

void AlarmEditor::toggleAlarmMark() {
    QAction* mark = registry().Form2().alarmMark(alarm_);
    // The mark is flipped, not copied from Check1, so the two agree after a click only if they
    // agreed before it.
    mark->setChecked(!mark->isChecked());
}

void AlarmEditor::selectAll(QWidget* field) {
    if (field == MaskedEdit1) {
        // The time field keeps a selection made here through the click that focused it.
        MaskedEdit1->setSelStart(0);
        MaskedEdit1->setSelLength(kSelectEverything);
        return;
    }
    // After the event that gave the focus, so a click's own cursor placement does not undo it.
    QTimer::singleShot(0, Text1, [this] {
        // The length is taken when the timer fires: a message of 5 characters selects 5, and an
        // empty one selects nothing.
        Text1->setSelection(0, qMin(kSelectEverything, int(Text1->text().size())));
    });
}

bool AlarmEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Text1 && event->type() == QEvent::FocusIn) selectAll(Text1);
    // The event is passed on, so the field still handles its own focus change.
    return Form::eventFilter(watched, event);
}

void AlarmEditor::showEvent(QShowEvent* event) {
    Form::showEvent(event);
    // Each showing starts in the time field, wherever the focus was before.
    MaskedEdit1->setFocus(Qt::OtherFocusReason);
}
