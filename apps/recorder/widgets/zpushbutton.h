#pragma once

#include <QPushButton>

// A push button that knows which row it stands for and says so when clicked, so one slot can
// serve a whole column of buttons.
class ZPushButton : public QPushButton {
    Q_OBJECT
public:
    ZPushButton(const QString& text, QWidget* parent = nullptr)
        : QPushButton(text, parent) {}

    int row = 0;

Q_SIGNALS:
    void bn_clicked(int row);

public Q_SLOTS:
    void re_emit() { Q_EMIT bn_clicked(row); }
};
