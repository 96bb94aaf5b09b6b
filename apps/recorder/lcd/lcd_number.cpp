/*
 * Shows lcd_text output on the display; for "nan" the digits are blanked and paintEvent draws the
 * word over the base class's drawing.
 */
#include "lcd_number.h"

#include <QPainter>

lcd_number::lcd_number(QWidget* parent)
    : QLCDNumber(parent) {}

void lcd_number::show_text(const QString& text) {
    const bool missing = text == QLatin1String("nan");
    if (missing != missing_) {
        missing_ = missing;
        update();
    }
    display(missing ? QString() : text);
}

void lcd_number::paintEvent(QPaintEvent* event) {
    QLCDNumber::paintEvent(event);
    if (!missing_)
        return;
    QPainter painter(this);
    QFont font = painter.font();
    // Three fifths of the content height, at least 8 pixels: a 50-pixel-high rect gives 30.
    font.setPixelSize(qMax(8, contentsRect().height() * 3 / 5));
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), Qt::AlignCenter, QStringLiteral("nan"));
}
