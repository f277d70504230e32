#pragma once

#include <QCheckBox>
#include <QString>

// A check box holding 0 (unchecked), 1 (checked) or 2 (greyed). A click moves 0 and 2 to 1
// and 1 to 0; only code (a stored "2") can make it greyed.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit CheckBox(const QString& text, QWidget* parent = nullptr);

    int value() const;
    // Out-of-range values are taken as 0. Setting the value from code is not a click.
    void setValue(int value);

    // A stored text as a box value: exactly "0", "1" or "2" after trimming, anything else 0.
    static int fromText(const QString& text);

protected:
    void nextCheckState() override;
};
