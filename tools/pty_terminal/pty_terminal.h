#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

// A pseudo-terminal that a simulator holds so that the recorder can open it like a serial port
// (directly, or through a link such as <base>/dev/COM3). The simulator holds the master side
// and reads what the recorder writes; whatever it sends, the recorder reads. Raw: no echo, no
// CR/LF translation. Only where POSIX pseudo-terminals exist.
class pty_terminal : public QObject {
    Q_OBJECT
public:
    explicit pty_terminal(QObject* parent = nullptr);
    ~pty_terminal() override;

    bool open(QString* error);
    // Makes path a symbolic link to the terminal (replacing an old link, never a file) and
    // removes it again when the terminal closes.
    bool link_to(const QString& path, QString* error);
    QString terminal_name() const { return terminal_name_; }
    QString link_path() const { return link_path_; }

    // Queues bytes for the other side; what the terminal cannot take yet goes out later.
    void send(const QByteArray& bytes);
    void close();

Q_SIGNALS:
    void received(const QByteArray& bytes);

private:
    void read_master();
    void write_pending();

    int master_ = -1;
    // The simulator keeps the slave open too: the terminal then stays raw between the
    // recorder's opens, and the master never reads a hang-up when the recorder closes it.
    int slave_ = -1;
    QString terminal_name_;
    QString link_path_;
    QByteArray pending_; // output the terminal could not take yet
    std::unique_ptr<QSocketNotifier> read_notifier_;
    std::unique_ptr<QSocketNotifier> write_notifier_;
};
