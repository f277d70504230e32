/*
 * Maps the three check states to the numbers 0, 1 and 2.
 */
#include "toolkit/CheckBox.h"

CheckBox::CheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setTristate(true);
}

int CheckBox::value() const {
    switch (checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        case Qt::Unchecked:
            break;
    }
    return 0;
}

void CheckBox::setValue(int value) {
    setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Blanks around the text are dropped; anything else, such as "01" or empty text, gives 0.
int CheckBox::fromText(const QString& text) {
    const QString t = text.trimmed();
    if (t == u"1") return 1;
    if (t == u"2") return 2;
    return 0;
}

// A click never yields 2: 1 goes to 0, while 0 and 2 go to 1.
void CheckBox::nextCheckState() {
    setValue(value() == 1 ? 0 : 1);
}
