#pragma once

#include <QLCDNumber>
#include <QString>

// A seven-digit display that can also say "nan", for a value that did not arrive: seven
// segments have no "n", so that word is drawn as text, in the digits' colour.
class lcd_number : public QLCDNumber {
public:
    explicit lcd_number(QWidget* parent = nullptr);

    // The text of lcd_text(): digits as QLCDNumber shows them, or "nan".
    void show_text(const QString& text);
    bool shows_missing() const { return missing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool missing_ = false;
};
