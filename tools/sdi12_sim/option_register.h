#pragma once

#include "bus_config.h"

#include <optional>

// One register of a sensor's settings, reached by an extended command. Reading gives its value
// text; writing checks the new value by the register's type, stores it and gives the text the
// sensor echoes back.
class option_register {
public:
    explicit option_register(option_config config);

    const option_config& config() const { return config_; }
    // The reply text after the address: a label, a float with its sign ("+1.000"), a text, a
    // select code, or nothing for a command register (which just acknowledges).
    QByteArray read() const;
    // The reply text after the address, or nothing when the register refuses the value (labels
    // and command registers take no value; a float must be a plain decimal number; a select
    // value must be one of its choices; a text must be printable, at most 70 characters).
    std::optional<QByteArray> write(const QByteArray& value);

private:
    option_config config_;
    QByteArray text_;   // label, text and select values
    double number_ = 0; // float values
};
