#pragma once

#include <QLabel>

// A label that always shows its text as typed, never as markup.
class Label : public QLabel {
    Q_OBJECT
public:
    explicit Label(const QString& text, QWidget* parent = nullptr,
                   Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop);

    // Changes the caption only when it differs, so an unchanged tick repaints nothing.
    void setCaption(const QString& text);
    // Makes the label transparent and colours its text.
    void setTextColor(const QColor& color);
};
