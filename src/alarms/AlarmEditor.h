#pragma once

#include "app/Form.h"

class CheckBox;
class Label;
class MaskedEdit;
class QLineEdit;
class QPushButton;
class Settings;

// The editor of one of the four daily alarms. Its controls are the alarm in force: the gauge
// window reads them on every tick, so an unsaved change acts at once and Cancel drops it.
class AlarmEditor final : public Form {
    Q_OBJECT
public:
    // The alarm is kept in settings.
    AlarmEditor(WindowRegistry& registry, int alarm, Settings& settings);
    ~AlarmEditor() override;

    int alarm() const { return alarm_; }
    void onLoad() override;
    // Writes time, message and flag, closes the editor and brings back the centred panel.
    void okCommand();
    // Closes the editor and brings back the centred panel; nothing is written.
    void cancelCommand();

    CheckBox* Check1;
    Label* Label1;
    MaskedEdit* MaskedEdit1;
    Label* Label2;
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString key(const char* what) const;
    void backToPanel();
    void toggleAlarmMark();
    void selectAll(QWidget* field);

    int alarm_;
    Settings& settings_;
};
