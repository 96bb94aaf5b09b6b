#pragma once

#include "hayes_modem.h"
#include "remote_logger.h"

#include <QString>
#include <QStringList>
#include <optional>

// The modem simulator's command line.
struct modem_options {
    QString link_path;
    remote_logger::settings logger;
    hayes_modem::settings modem;
    bool trace = false;
    bool help = false;
};

// Reads the arguments (the program name first). On a mistake: nothing, and error says what.
std::optional<modem_options> parse_modem_options(const QStringList& arguments, QString* error);
QString modem_help_text();
