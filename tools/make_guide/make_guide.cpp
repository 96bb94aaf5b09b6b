// Turns the user guide (Markdown) into the PDF the recorder's Help menu opens:
//   make_guide docs/guide.md orva-guidev2.pdf [picture folder]
// Pictures (![text](images/x.png)) are found relative to the picture folder, by default the
// guide's own, and scaled down to fit the text's width. Commands and file texts
// (code spans and blocks) are set in a fixed-width font.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVector>
#include <cstdio>

namespace {

// Widths of pictures are in screen pixels (96 per inch); the text is 170 mm wide. Pictures are
// shown at four fifths of their size, so that a dialog's text is about as large as the guide's.
constexpr int text_width_px = 600;

// Qt's Markdown reader gives code the system's fixed font, which the offscreen platform answers
// with a proportional one; it names a font family for code only.
bool is_code(const QTextBlock& block, const QTextCharFormat& format) {
    return format.fontFixedPitch() || format.hasProperty(QTextFormat::FontFamily) ||
           block.blockFormat().hasProperty(QTextFormat::BlockCodeFence) ||
           block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
}

// Returns the pictures that could not be loaded.
QStringList set_fonts_and_pictures(QTextDocument& document) {
    struct change {
        int position, length;
        QTextCharFormat format;
    };
    QVector<change> changes;
    QStringList missing;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                QTextImageFormat picture = format.toImageFormat();
                const QImage image =
                    document.resource(QTextDocument::ImageResource, QUrl(picture.name()))
                        .value<QImage>();
                if (image.isNull()) {
                    missing << picture.name();
                    continue;
                }
                // Printing lays out a copy of the document, which knows neither the base
                // folder nor what was loaded: the picture goes by its full name.
                const QString full_name =
                    document.baseUrl().resolved(QUrl(picture.name())).toString();
                document.addResource(QTextDocument::ImageResource, QUrl(full_name), image);
                picture.setName(full_name);
                const qreal scale = qMin(0.8, qreal(text_width_px) / image.width());
                picture.setWidth(image.width() * scale);
                picture.setHeight(image.height() * scale);
                changes.push_back({fragment.position(), fragment.length(), picture});
            } else if (is_code(block, format)) {
                format.setFontFamily(QStringLiteral("DejaVu Sans Mono"));
                format.setFontFixedPitch(true);
                changes.push_back({fragment.position(), fragment.length(), format});
            }
        }
    }
    QTextCursor cursor(&document);
    for (const change& c : changes) {
        cursor.setPosition(c.position);
        cursor.setPosition(c.position + c.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(c.format);
    }
    return missing;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_guide <guide.md> <output.pdf> [picture folder]\n");
        return 2;
    }
    const QString source_path = QString::fromLocal8Bit(argv[1]);
    QFile source(source_path);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_guide: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString pictures =
        argc == 4 ? QString::fromLocal8Bit(argv[3]) : QFileInfo(source_path).absolutePath();
    QTextDocument document;
    document.setBaseUrl(
        QUrl::fromLocalFile(QFileInfo(pictures).absoluteFilePath() + QLatin1Char('/')));
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    document.setMarkdown(QString::fromUtf8(source.readAll()));
    const QStringList missing = set_fonts_and_pictures(document);
    for (const QString& name : missing)
        std::fprintf(stderr, "make_guide: no picture %s in %s\n", qPrintable(name),
                     qPrintable(pictures));
    if (!missing.isEmpty())
        return 1;

    QPdfWriter pdf(QString::fromLocal8Bit(argv[2]));
    pdf.setTitle(QStringLiteral("Orva Recorder - User Guide"));
    pdf.setCreator(QStringLiteral("Orva"));
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                  QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    document.print(&pdf);
    return QFile::exists(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
