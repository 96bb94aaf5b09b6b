// Paints the recorder's 500 x 500 splash image. Run once when the design changes:
//   make_splash apps/recorder/resources/splash-2024-v2.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

// Paints back to front, each layer over the last: sky, ground, water, standpipe, trace, then text.
int main(int argc, char** argv) {
    // The offscreen platform lets QGuiApplication, which the fonts need, start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("splash.png");

    // The ARGB32 image starts out uninitialised; the gradient fill at 385 covers every pixel.
    QImage image(500, 500, QImage::Format_ARGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 500);
    sky.setColorAt(0, QColor(18, 42, 74));
    sky.setColorAt(1, QColor(6, 92, 110));
    p.fillRect(image.rect(), sky);

    // Ground section with a standpipe: what a piezometer engineer watches.
    QPainterPath ground;
    ground.moveTo(0, 330);
    // The ground's top edge curves from y 330 on the left to y 320 on the right. The two lines
    // close the shape along the bottom.
    ground.cubicTo(120, 310, 260, 350, 500, 320);
    ground.lineTo(500, 500);
    ground.lineTo(0, 500);
    p.fillPath(ground, QColor(58, 44, 30));
    // An alpha of 160 lets the ground painted before show through the water band.
    p.fillRect(QRect(0, 420, 500, 80), QColor(40, 80, 140, 160)); // water table
    p.fillRect(QRect(236, 250, 28, 210), QColor(200, 205, 210));
    p.fillRect(QRect(242, 440, 16, 16), QColor(255, 196, 0));

    // A live trace rising from the sensor.
    QPen trace(QColor(120, 240, 200), 5);
    p.setPen(trace);
    QPainterPath wave;
    for (int x = 40; x <= 460; x += 4) {
        // A damped sine with a steady climb. At x 40, y is about 235; at x 460, y is about 200 −
        // 8.9 − 33.6 ≈ 158. On screen the line therefore rises to the right.
        const double y = 200 + 40 * qSin(x / 38.0) * qExp(-(x - 40) / 600.0) - (x - 40) * 0.08;
        if (x == 40)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.drawPath(wave);

    p.setPen(Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"), 64, QFont::Bold);
    p.setFont(title);
    p.drawText(QRect(0, 40, 500, 90), Qt::AlignCenter, QStringLiteral("ORVA"));
    QFont sub(QStringLiteral("DejaVu Sans"), 16);
    p.setFont(sub);
    p.drawText(QRect(0, 120, 500, 30), Qt::AlignCenter, QStringLiteral("SDI-12 data recorder"));
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    p.drawText(QRect(0, 468, 490, 24), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("starting..."));
    // Painting must end before saving. The exit code is 1 when save fails, for example on an
    // unwritable path.
    p.end();
    return image.save(out) ? 0 : 1;
}
