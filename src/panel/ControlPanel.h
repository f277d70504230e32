#pragma once

#include "app/Form.h"

class CheckBox;
class FillPanel;
class Label;
class QAction;
class Frame;
class QMenu;
class QMenuBar;
class QPushButton;
class Readings;
class Session;
class Settings;
class Stacking;

// The options window: six option boxes that the gauge window reads live, a hint line, the
// resource summary, the Alarms and Help menus, and the exit and restart commands.
class ControlPanel final : public Form {
    Q_OBJECT
public:
    // The options are kept in settings; the summary reads the system's figures, Always On Top
    // goes to the strip's stacking, and the restart command to the session.
    ControlPanel(WindowRegistry& registry, Settings& settings, Readings& readings,
                 Stacking& stacking, Session& session);
    ~ControlPanel() override;

    void onLoad() override;
    void onActivate() override;
    // Writes the five options, applies Always On Top to the gauge window and closes the panel.
    void okCommand();
    void exitCommand();
    void restartCommand();
    void openAlarmEditor(int n);
    void openAboutBox();
    // Sets the four alarm marks from the settings file.
    void refreshAlarmMarks();

    Label* Label1;
    Label* Label2;
    Label* Label3;
    Label* Label4;
    Label* Label6;
    Label* Label7;
    CheckBox* Check1;
    CheckBox* Check2;
    CheckBox* Check3;
    CheckBox* Check4;
    CheckBox* Check5;
    CheckBox* Check6;
    Frame* Frame1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
    FillPanel* Panel3D1;
    FillPanel* Panel3D2;
    QMenuBar* menuBar;
    QMenu* mnuAlarms;
    QAction* mnuAl1;
    QAction* mnuAl2;
    QAction* mnuAl3;
    QAction* mnuAl4;
    QMenu* mnuHelp;
    QAction* mnuAbout;

    // The alarm mark of alarm n, 1 to 4.
    QAction* alarmMark(int n) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hover(QObject* control);

    Settings& settings_;
    Readings& readings_;
    Stacking& stacking_;
    Session& session_;
};
