#pragma once

#include "records.h"

#include <QString>

// The read (kind 1) or write (kind 2) command of a device option for the given address.
// Writing: "+" is dropped from FLOAT values, a SELECT name is turned into the device's value,
// and every "#" becomes the value.
QString option_command(const dev_opt& option, int kind, const QString& address,
                       const QString& value = QString());

// The value text of a read reply: what follows the first "!" and the address after it (or the
// reply without its first character), without CR and LF, and without "+" for FLOAT.
QString option_value(const QString& reply, const QString& type);
