#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The simulator's command line.
struct sim_options {
    QString bus_file;
    bool tcp = false;
    QString tcp_host = QStringLiteral("127.0.0.1");
    quint16 tcp_port = 0;
    bool pty = false;
    QString link_path;
    bool rs485 = false;
    char prefix = '>';
    bool echo = false;
    double char_delay_ms = 0;
    std::optional<quint32> seed;
    std::optional<double> time_scale;
    bool trace = false;
    bool help = false;
};

// Reads the arguments (the program name first). On a mistake: nothing, and error says what.
std::optional<sim_options> parse_sim_options(const QStringList& arguments, QString* error);
// The --help text: usage, options, the bus file format with an example.
QString sim_help_text();
