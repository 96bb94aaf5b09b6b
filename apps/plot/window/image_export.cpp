/*
 * Writes the chart to a PNG or PDF file and offers a dialog that asks for the file and the image
 * size. save_chart_image picks the format from the file's suffix and hands the work to the chart's
 * own savePdf or savePng. The dialog only collects input: after it is accepted, the caller reads
 * path() and image_size() and passes them to save_chart_image.
 */
#include "image_export.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace {

// Large enough for a poster, small enough that the image fits in memory (about 400 MB).
constexpr int largest_side = 10000;

} // namespace

// path is changed in place, so the caller gets back the name actually written: "chart" comes back
// as "chart.png".
bool save_chart_image(QCustomPlot* chart, QString& path, const QSize& size, QString* error) {
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    // The suffix is compared without regard to case, so "A.PDF" gives a PDF; any other suffix,
    // ".jpg" for one, is written through savePng.
    const bool pdf =
        QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    const bool saved = pdf ? chart->savePdf(path, size.width(), size.height())
                           : chart->savePng(path, size.width(), size.height());
    // error is filled only on failure and only when given; a missing folder is told apart from any
    // other failure to write.
    if (!saved && error)
        *error = QFile::exists(QFileInfo(path).absolutePath())
                     ? QStringLiteral("can not write %1").arg(path)
                     : QStringLiteral("no folder %1").arg(QFileInfo(path).absolutePath());
    return saved;
}

save_image_dialog::save_image_dialog(const QString& path, const QSize& window_size, QWidget* parent)
    : QDialog(parent)
    , window_size_(window_size) {
    setWindowTitle(QStringLiteral("Save Image"));
    file_edit = new QLineEdit(path);
    file_edit->setMinimumWidth(320);
    auto* browse_button = new QPushButton(QStringLiteral("Browse..."));
    connect(browse_button, &QPushButton::clicked, this, &save_image_dialog::browse);
    auto* file_row = new QHBoxLayout;
    file_row->addWidget(file_edit);
    file_row->addWidget(browse_button);

    window_size_button = new QRadioButton(QStringLiteral("As in the window (%1 x %2)")
                                              .arg(window_size.width())
                                              .arg(window_size.height()));
    chosen_size_button = new QRadioButton(QStringLiteral("Width x height:"));
    width_box = new QSpinBox;
    height_box = new QSpinBox;
    // QSpinBox::setValue clamps to this range, so a window side above largest_side or below 16
    // starts at that limit.
    for (QSpinBox* box : {width_box, height_box})
        box->setRange(16, largest_side);
    width_box->setValue(window_size.width());
    height_box->setValue(window_size.height());
    window_size_button->setChecked(true);
    // The boxes can be edited only while the chosen size is picked; the direct call below sets the
    // first state, since toggled reports only changes.
    const auto enable_boxes = [this] {
        width_box->setEnabled(chosen_size_button->isChecked());
        height_box->setEnabled(chosen_size_button->isChecked());
    };
    connect(chosen_size_button, &QRadioButton::toggled, this, enable_boxes);
    enable_boxes();
    auto* size_row = new QHBoxLayout;
    size_row->addWidget(chosen_size_button);
    size_row->addWidget(width_box);
    size_row->addWidget(height_box);
    size_row->addStretch();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("File (.png or .pdf):"), file_row);
    auto* sizes = new QVBoxLayout;
    sizes->addWidget(window_size_button);
    sizes->addLayout(size_row);
    form->addRow(QStringLiteral("Size:"), sizes);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString save_image_dialog::path() const {
    // Trimmed so stray spaces around a typed or pasted name do not end up in the file name.
    return file_edit->text().trimmed();
}

QSize save_image_dialog::image_size() const {
    return chosen_size_button->isChecked() ? QSize(width_box->value(), height_box->value())
                                           : window_size_;
}

void save_image_dialog::browse() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Image"), path(),
                                     QStringLiteral("PNG image (*.png);;PDF document (*.pdf)"));
    // An empty result means the file dialog was cancelled; the typed name is then kept.
    if (!chosen.isEmpty())
        file_edit->setText(chosen);
}
