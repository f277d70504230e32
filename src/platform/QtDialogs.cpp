#include "platform/QtDialogs.h"

#include <QMessageBox>
#include <QPushButton>

int QtDialogs::MsgBox(const QString& text, int style, const QString& title) {
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(title.isEmpty() ? kProgramTitle : title);
    box.setWindowModality(Qt::ApplicationModal);

    if (style == MsgStyle::YesNoStopDefaultNo) {
        box.setIcon(QMessageBox::Critical);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
    }
    box.setIcon(style == MsgStyle::Information ? QMessageBox::Information : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return MsgResult::Ok;
}
