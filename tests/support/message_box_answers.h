#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QVector>

// Answers the message boxes a test expects, as a user would: each box that opens gets the next
// button of the list clicked once it is on screen, and its texts are kept. A box beyond the list
// is cancelled (so a test can't hang on a question it did not expect) and counted.
class message_box_answers : public QObject {
public:
    explicit message_box_answers(QVector<QMessageBox::StandardButton> buttons)
        : buttons_(std::move(buttons)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    // "text\ninformative text" of every box answered, in order.
    QStringList texts;
    int unexpected = 0;

    int answered() const { return texts.size(); }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) // an answered box is hidden at once
            return;
        if (texts.size() >= buttons_.size()) {
            ++unexpected;
            box->done(QMessageBox::Cancel);
            return;
        }
        texts << box->text() + QLatin1Char('\n') + box->informativeText();
        if (QAbstractButton* button = box->button(buttons_.at(texts.size() - 1)))
            button->click();
        else
            box->done(QMessageBox::Cancel);
    }

    QVector<QMessageBox::StandardButton> buttons_;
    QTimer timer_;
};
