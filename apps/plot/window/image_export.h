#pragma once

#include <QDialog>
#include <QSize>

class QCustomPlot;
class QLineEdit;
class QRadioButton;
class QSpinBox;

// Saves the chart as it is shown into an image file: PDF when the name ends in ".pdf", else PNG
// (".png" is added to a name without an extension). size: the image in pixels (points for a PDF).
// False, with the reason in error, when the file cannot be written.
bool save_chart_image(QCustomPlot* chart, QString& path, const QSize& size, QString* error);

// "Save Image": the file to write and the image size, either the chart's size in the window or
// one the user gives.
class save_image_dialog : public QDialog {
    Q_OBJECT
public:
    save_image_dialog(const QString& path, const QSize& window_size, QWidget* parent = nullptr);

    QString path() const;
    QSize image_size() const;

    QLineEdit* file_edit;
    QRadioButton* window_size_button;
    QRadioButton* chosen_size_button;
    QSpinBox* width_box;
    QSpinBox* height_box;

private:
    QSize window_size_;
    void browse();
};
