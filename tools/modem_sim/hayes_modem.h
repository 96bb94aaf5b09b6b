#pragma once

#include "modem_faults.h"
#include "remote_logger.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

// A Hayes-style modem with the remote logger behind it. In command mode it takes AT commands
// ending in CR (ATZ, ATD<number>, ATH, ATO; others just say OK) and echoes what it gets; ATD
// connects after a delay ("CONNECT 9600") and from then on the lines go to the logger. "+++"
// with a second of silence before and after returns to command mode, the connection kept; ATH
// then hangs up. A command line also ends after half a second of silence: a real modem would
// hang up when the port closes and its DTR line drops, which a pseudo-terminal cannot carry.
//
// Time comes in with every call, so the modem can be driven without waiting.
class hayes_modem {
public:
    struct settings {
        int connect_delay_ms = 2000;
        bool echo = true;
        int guard_ms = 1000;
        int command_idle_ms = 500;
        QVector<modem_fault> faults;
    };
    enum modes { command_mode, dialling, online, online_command };

    using output_function = std::function<void(const QByteArray&)>;
    using event_function = std::function<void(const QString&)>;

    hayes_modem(const settings& s, remote_logger& logger, output_function output,
                event_function event = {});

    void feed(const QByteArray& bytes, qint64 now_ms);
    // Whatever is due by now: a dial's result, the end of an escape, an idle command line.
    void poll(qint64 now_ms);

    int mode() const { return mode_; }
    int calls() const { return calls_; }

private:
    void command_byte(char c, qint64 now_ms);
    void execute(const QByteArray& line, qint64 now_ms);
    void data_byte(char c, qint64 now_ms);
    void to_logger(const QByteArray& line, qint64 now_ms);
    void release_pluses();
    void result(const QByteArray& text);
    void drop_line(const QString& why);
    void event(const QString& text);

    settings s_;
    remote_logger& logger_;
    output_function output_;
    event_function event_;

    int mode_ = command_mode;
    bool echo_;
    QByteArray command_;
    qint64 command_time_ms_ = 0; // last byte of the command line
    int calls_ = 0;
    call_faults faults_;
    qint64 dial_due_ms_ = -1; // -1: never answered
    qint64 last_byte_ms_ = 0;
    int pluses_ = 0;
    qint64 plus_time_ms_ = 0;
    QByteArray data_line_;
    int record_lines_ = 0;
};
