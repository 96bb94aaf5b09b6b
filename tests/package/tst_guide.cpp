// The user guide as the build makes it: a picture of the running recorder for every window and
// dialog the guide describes, each shown where the guide describes it, no picture named that
// is not there, and the PDF carrying the pictures and setting commands in a fixed-width font.

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

const QString guide_folder = QStringLiteral(ORVA_BIN_DIR "/guide");

QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The pictures a Markdown text shows: the targets of ![text](target).
QStringList picture_targets(const QString& markdown) {
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\(([^)\s]+)\))"));
    QStringList targets;
    for (auto it = picture.globalMatch(markdown); it.hasNext();)
        targets << it.next().captured(1);
    return targets;
}

// More than a few colours: a window that was drawn, not a blank grab.
int colours_in(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

class tst_guide : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void window_has_picture_in_guide_data() {
        QTest::addColumn<QString>("picture");
        QTest::newRow("main window, Device List") << "dialog-main-devices.png";
        QTest::newRow("main window, Variable List") << "dialog-main-variables.png";
        QTest::newRow("main window, Formulas") << "dialog-main-formulas.png";
        QTest::newRow("main window, Alarm Levels") << "dialog-main-alarms.png";
        QTest::newRow("main window logging") << "recorder.png";
        QTest::newRow("Logging Configuration") << "dialog-logging-configuration.png";
        QTest::newRow("Device Setup") << "dialog-device-setup.png";
        QTest::newRow("sensor's Config") << "dialog-edit-sensor-configuration.png";
        QTest::newRow("IDv1.4") << "dialog-v14-identification.png";
        QTest::newRow("Manual Command") << "dialog-manual-commands.png";
        QTest::newRow("Change Address") << "dialog-change-address.png";
        QTest::newRow("GSM dial-out") << "dialog-gsm.png";
        QTest::newRow("Forwarding") << "dialog-forwarding.png";
        QTest::newRow("console") << "dialog-console.png";
        QTest::newRow("LCD window") << "dialog-lcd-1.png";
        QTest::newRow("LCD 2 x 2") << "lcd.png";
        QTest::newRow("Select Variable") << "dialog-select-variable.png";
        QTest::newRow("chart viewer") << "viewer.png";
    }
    void window_has_picture_in_guide() {
        QFETCH(QString, picture);
        const QString path = guide_folder + QStringLiteral("/images/") + picture;
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(" was not made")));
        QVERIFY2(image.width() >= 150 && image.height() >= 80, qPrintable(path));
        QVERIFY2(colours_in(image) > 8, qPrintable(path + QStringLiteral(" looks blank")));
        const QStringList shown =
            picture_targets(read_text(QStringLiteral(ORVA_SOURCE_DIR "/docs/guide.md")));
        QVERIFY2(shown.contains(QStringLiteral("images/") + picture),
                 qPrintable(picture + QStringLiteral(" is not shown in the guide")));
    }

    // The guide's pictures are found in the build's guide folder, the README's beside it in the
    // sources.
    void named_pictures_exist_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("folder");
        QTest::newRow("guide") << QStringLiteral(ORVA_SOURCE_DIR "/docs/guide.md") << guide_folder;
        QTest::newRow("README") << QStringLiteral(ORVA_SOURCE_DIR "/README.md")
                                << QStringLiteral(ORVA_SOURCE_DIR);
    }
    void named_pictures_exist() {
        QFETCH(QString, markdown);
        QFETCH(QString, folder);
        const QStringList shown = picture_targets(read_text(markdown));
        QVERIFY(!shown.isEmpty());
        for (const QString& target : shown)
            QVERIFY2(QFileInfo(folder + QLatin1Char('/') + target).isFile(),
                     qPrintable(target + QStringLiteral(" is named but not there")));
    }

    void pdf_has_pictures_and_fixed_width_font() {
        QFile pdf(guide_folder + QStringLiteral("/orva-guidev2.pdf"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        const QStringList shown =
            picture_targets(read_text(QStringLiteral(ORVA_SOURCE_DIR "/docs/guide.md")));
        QVERIFY(bytes.count("/Subtype /Image") >= QSet<QString>(shown.begin(), shown.end()).size());
        QVERIFY(bytes.contains("DejaVuSansMono"));
    }
};

QTEST_GUILESS_MAIN(tst_guide)
#include "tst_guide.moc"
