/*
 * Parses the text of a bus file into a bus_config one line at a time. Blank lines and lines
 * starting with # or ; are skipped, and [bus] and [sensor <address>] headers switch the current
 * section. Every other line must be key = value and goes to the key reader for the current
 * section. The key readers check formats and ranges and report through line_reader, which keeps
 * only the first message, prefixed with its line number. Reading stops at the first failure, and a
 * file with no sensor section fails as well. read_bus_config_file adds opening the file and puts
 * the path in front of any message.
 */
#include "bus_config_reader.h"

#include "sdi12_text.h"

#include <QFile>
#include <QList>

namespace {

// These limits follow the digit counts of the reply fields, and number_keys derives the ready_ms
// ceiling of 999000 ms from the first one.
constexpr int max_measure_seconds = 999; // ttt has three digits
constexpr int max_values = 99;           // nn after aC! has two digits

// One line's worth of reading: fail() keeps the first message.
struct line_reader {
    // The 1-based number of the line being read, set by read_bus_config before each line.
    int line = 0;
    QString error;

    // Returning false lets callers write return in.fail(...), and later failures cannot overwrite
    // the first message.
    bool fail(const QString& message) {
        if (error.isEmpty())
            error = QStringLiteral("line %1: %2").arg(line).arg(message);
        return false;
    }
};

QList<QByteArray> words(const QByteArray& text) {
    // simplified trims the text and collapses runs of whitespace, so split(' ') gives clean words.
    // An empty text gives a list holding one empty word.
    return text.simplified().split(' ');
}

std::optional<long long> whole_number(const QByteArray& text, long long low, long long high) {
    bool ok = false;
    // The whole text must be a number in the inclusive range, so "12ms" or "5" with a limit of 1
    // to 4 both give nullopt.
    const long long value = text.toLongLong(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> decimal_number(const QByteArray& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Digits after the decimal point as written: "12.50" has 2.
int written_decimals(const QByteArray& number) {
    // Counting stops at the first non-digit, so "1.5e3" counts 1.
    const int point = number.indexOf('.');
    if (point < 0)
        return 0;
    int digits = 0;
    for (int i = point + 1; i < number.size() && number.at(i) >= '0' && number.at(i) <= '9'; ++i)
        ++digits;
    return digits;
}

std::optional<bool> yes_no(const QByteArray& text) {
    // Matching ignores case, so "Yes" and "ON" are accepted.
    const QByteArray word = text.toLower();
    if (word == "yes" || word == "true" || word == "1" || word == "on")
        return true;
    if (word == "no" || word == "false" || word == "0" || word == "off")
        return false;
    return std::nullopt;
}

QString quoted(const QByteArray& text) {
    return QLatin1Char('\'') + QString::fromLatin1(text) + QLatin1Char('\'');
}

// value = <fixed|ramp|noise> <numbers> [decimals=N] [| identifier,units[,description]]
bool read_value(const QByteArray& text, line_reader& in, value_config& value) {
    // Only the part before the first bar is split into words. Everything after it is metadata, so
    // the metadata may hold blanks and further bars.
    const int bar = text.indexOf('|');
    const QList<QByteArray> parts = words(bar < 0 ? text : text.left(bar));
    const QByteArray kind = parts.value(0).toLower();
    int numbers = 0;
    if (kind == "fixed") {
        value.kind = value_kind::fixed;
        numbers = 1;
    } else if (kind == "ramp") {
        value.kind = value_kind::ramp;
        numbers = 2;
    } else if (kind == "noise") {
        value.kind = value_kind::noise;
        numbers = 2;
    } else {
        return in.fail(QStringLiteral("unknown value kind %1 (fixed, ramp or noise)")
                           .arg(quoted(parts.value(0))));
    }
    // For example, "ramp 10" has two words where three are needed, and fails with "ramp needs two
    // numbers".
    if (parts.size() < 1 + numbers)
        return in.fail(numbers == 1
                           ? QStringLiteral("a fixed value needs its number")
                           : QStringLiteral("%1 needs two numbers").arg(QString::fromLatin1(kind)));
    int decimals = 0;
    for (int i = 1; i <= numbers; ++i) {
        const std::optional<double> number = decimal_number(parts.at(i));
        if (!number)
            return in.fail(QStringLiteral("%1 is not a number").arg(quoted(parts.at(i))));
        (i == 1 ? value.base : value.spread) = *number;
        // The default decimals is the larger count written in either number: "ramp 1.5 0.25" gives
        // 2.
        decimals = qMax(decimals, written_decimals(parts.at(i)));
    }
    value.decimals = decimals;
    // Every word after the numbers must be decimals=N, where mid(9) skips those nine characters. A
    // later decimals word overrides the derived count and any earlier one.
    for (int i = 1 + numbers; i < parts.size(); ++i) {
        const std::optional<long long> d = parts.at(i).startsWith("decimals=")
                                               ? whole_number(parts.at(i).mid(9), 0, 6)
                                               : std::nullopt;
        if (!d)
            return in.fail(QStringLiteral("%1 is not understood (decimals=0 to 6 may follow)")
                               .arg(quoted(parts.at(i))));
        value.decimals = static_cast<int>(*d);
    }
    if (bar >= 0) {
        const QByteArray meta = text.mid(bar + 1).trimmed();
        const int first = meta.indexOf(',');
        const int second = first < 0 ? -1 : meta.indexOf(',', first + 1);
        // first <= 0 rejects text with no comma and text starting with a comma. An identifier made
        // only of blanks passes here, and the empty check below catches it.
        if (first <= 0)
            return in.fail(QStringLiteral("metadata is identifier,units[,description]"));
        value.identifier = meta.left(first).trimmed();
        // With one comma the units run to the end. With two, the units lie between them and the
        // rest, further commas included, is the description: "T,degC,air temp" gives T, degC and
        // "air temp".
        value.units = meta.mid(first + 1, second < 0 ? -1 : second - first - 1).trimmed();
        value.description = second < 0 ? QByteArray() : meta.mid(second + 1).trimmed();
        if (value.identifier.isEmpty())
            return in.fail(QStringLiteral("metadata needs an identifier"));
    }
    return true;
}

// option = <code> <label|float|string|select|command> [value] [choices]
bool read_option(const QByteArray& text, line_reader& in, option_config& option) {
    const QList<QByteArray> parts = words(text);
    option.code = parts.value(0);
    const QByteArray type = parts.value(1).toLower();
    // The code must start with X and have at least two characters, and every character, the X
    // included, must pass is_sdi12_address.
    bool code_ok = option.code.size() >= 2 && option.code.at(0) == 'X';
    for (char c : option.code)
        code_ok = code_ok && is_sdi12_address(c);
    if (!code_ok)
        return in.fail(QStringLiteral("option code %1: X followed by letters or digits")
                           .arg(quoted(option.code)));
    // Everything after the type, spaces inside kept: labels and texts may hold blanks.
    const int type_at =
        text.indexOf(parts.value(1), text.indexOf(option.code) + option.code.size());
    const QByteArray rest = text.mid(type_at + parts.value(1).size()).trimmed();
    if (type == "label" || type == "string") {
        option.type = type == "label" ? option_type::label : option_type::text;
        option.initial = rest;
    } else if (type == "float") {
        option.type = option_type::float_number;
        // A float takes exactly one value word, and its decimals count for replies is capped at 6.
        if (parts.size() != 3 || !decimal_number(rest))
            return in.fail(QStringLiteral("a float option needs its value, e.g. +1.000"));
        option.initial = rest;
        option.decimals = qMin(written_decimals(rest), 6);
    } else if (type == "select") {
        option.type = option_type::select;
        if (parts.size() < 4)
            return in.fail(QStringLiteral("a select option needs its value and its choices"));
        option.initial = parts.at(2);
        // Each word from the fourth on is a choice, with any "=..." part dropped, so "0=off"
        // contributes "0". The initial value must be one of the choices.
        for (int i = 3; i < parts.size(); ++i) {
            const int equals = parts.at(i).indexOf('=');
            option.choices.append(equals < 0 ? parts.at(i) : parts.at(i).left(equals));
        }
        if (!option.choices.contains(option.initial))
            return in.fail(
                QStringLiteral("value %1 is not one of the choices").arg(quoted(option.initial)));
    } else if (type == "command") {
        option.type = option_type::command;
        if (!rest.isEmpty())
            return in.fail(QStringLiteral("a command option takes no value"));
    } else {
        return in.fail(
            QStringLiteral("unknown option type %1 (label, float, string, select or command)")
                .arg(quoted(parts.value(1))));
    }
    return true;
}

// The names are combined with OR, so "ack,data" gives 1|8 = 9. Any unknown name, including the
// empty entry left by a trailing comma, fails the whole list.
std::optional<unsigned> command_kinds(const QByteArray& list) {
    unsigned kinds = kind_none;
    for (const QByteArray& raw : list.split(',')) {
        const QByteArray name = raw.trimmed().toLower();
        static const QList<QPair<QByteArray, command_kind>> names = {
            {"all", kind_all},          {"ack", kind_ack},   {"ident", kind_ident},
            {"measure", kind_measure},  {"data", kind_data}, {"address", kind_address},
            {"extended", kind_extended}};
        bool known = false;
        for (const auto& [word, kind] : names) {
            if (name == word) {
                kinds |= kind;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return kinds;
}

// fault = <kind> [amount] [on <kinds>] [every <n>]
bool read_fault(const QByteArray& text, line_reader& in, fault_config& fault) {
    const QList<QByteArray> parts = words(text);
    const QByteArray kind = parts.value(0).toLower();
    static const QList<QPair<QByteArray, fault_kind>> kinds = {
        {"silent", fault_kind::silent},   {"slow", fault_kind::slow},
        {"garbage", fault_kind::garbage}, {"overlong", fault_kind::overlong},
        {"drop", fault_kind::drop},       {"late", fault_kind::late},
        {"delay", fault_kind::delay},     {"badcrc", fault_kind::badcrc},
        {"extra", fault_kind::extra},     {"babble", fault_kind::babble},
        {"empty", fault_kind::empty}};
    bool known = false;
    for (const auto& [word, k] : kinds) {
        if (kind == word) {
            fault.kind = k;
            known = true;
        }
    }
    if (!known)
        return in.fail(QStringLiteral("unknown fault %1 (silent, slow, garbage, overlong, drop, "
                                      "late, delay, badcrc, extra, babble or empty)")
                           .arg(quoted(parts.value(0))));
    int i = 1;
    // silent, drop, badcrc and empty never read an amount, so a number after them is reported as
    // not understood in the loop below.
    const bool takes_amount = fault.kind == fault_kind::slow || fault.kind == fault_kind::garbage ||
                              fault.kind == fault_kind::overlong ||
                              fault.kind == fault_kind::late || fault.kind == fault_kind::delay ||
                              fault.kind == fault_kind::extra || fault.kind == fault_kind::babble;
    // Times in ms up to 10 minutes; counts of characters up to 10000.
    const bool time = fault.kind != fault_kind::garbage && fault.kind != fault_kind::overlong;
    const long long largest = time ? 600000 : 10000;
    // The amount is optional: if "on" or "every" follows the kind directly, amount stays 0. Only
    // slow, late and delay then fail; garbage, overlong, extra and babble may keep 0.
    if (i < parts.size() && takes_amount && parts.at(i) != "on" && parts.at(i) != "every") {
        const std::optional<long long> amount = whole_number(parts.at(i), 1, largest);
        if (!amount)
            return in.fail(QStringLiteral("%1 is not a whole number from 1 to %2")
                               .arg(quoted(parts.at(i)))
                               .arg(largest));
        fault.amount = static_cast<int>(*amount);
        ++i;
    }
    if (fault.kind == fault_kind::slow && fault.amount == 0)
        return in.fail(QStringLiteral("slow needs the milliseconds between characters"));
    if ((fault.kind == fault_kind::late || fault.kind == fault_kind::delay) && fault.amount == 0)
        return in.fail(QStringLiteral("%1 needs its milliseconds").arg(QString::fromLatin1(kind)));
    while (i < parts.size()) {
        // An "on" or "every" with nothing after it falls through to "not understood".
        if (parts.at(i) == "on" && i + 1 < parts.size()) {
            QByteArray list;
            // The words up to "every" are joined without separators, so "on ack, data" reads as
            // "ack,data", while "on ack data" becomes "ackdata" and fails.
            for (++i; i < parts.size() && parts.at(i) != "every"; ++i)
                list += parts.at(i);
            const std::optional<unsigned> on = command_kinds(list);
            if (!on)
                return in.fail(QStringLiteral("%1 is not a list of ack, ident, measure, data, "
                                              "address, extended or all")
                                   .arg(quoted(list)));
            fault.kinds = *on;
        } else if (parts.at(i) == "every" && i + 1 < parts.size()) {
            // For example, "delay 500 on data every 3" gives kind delay, amount 500, kinds 8 and
            // every 3.
            const std::optional<long long> every = whole_number(parts.at(i + 1), 1, 1000000);
            if (!every)
                return in.fail(QStringLiteral("every takes a whole number from 1"));
            fault.every = static_cast<int>(*every);
            i += 2;
        } else {
            return in.fail(QStringLiteral("%1 is not understood here").arg(quoted(parts.at(i))));
        }
    }
    return true;
}

// The sensor keys that take a whole number from 0 up.
struct number_key {
    const char* name;
    // A pointer to a member lets one branch in read_sensor_key read and store all four keys.
    int sensor_config::*field;
    long long highest;
};
const number_key number_keys[] = {
    {"measure_time", &sensor_config::measure_seconds, max_measure_seconds},
    {"ready_ms", &sensor_config::ready_ms, max_measure_seconds * 1000LL},
    {"count", &sensor_config::announced_count, max_values},
    {"per_reply", &sensor_config::values_per_reply, max_values},
};

const number_key* find_number_key(const QByteArray& key) {
    for (const number_key& k : number_keys) {
        if (key == k.name)
            return &k;
    }
    return nullptr;
}

bool read_sensor_key(const QByteArray& key, const QByteArray& value, line_reader& in,
                     sensor_config& sensor) {
    if (key == "ident") {
        // Quotes keep blanks at the ends, which fixed-width identification fields may need.
        const bool quoted_text = value.size() >= 2 && value.startsWith('"') && value.endsWith('"');
        // The value has already been trimmed, so blanks at its ends survive only inside quotes.
        // The quotes are removed only when both ends carry one.
        sensor.ident = quoted_text ? value.mid(1, value.size() - 2) : value;
    } else if (key == "concurrent") {
        const auto yes = yes_no(value);
        if (!yes)
            return in.fail(QStringLiteral("concurrent is yes or no"));
        sensor.concurrent = *yes;
    } else if (const number_key* numeric = find_number_key(key)) {
        // The lowest value allowed is 0, so the -1 defaults of ready_ms and count can only be kept
        // by leaving the key out.
        const auto number = whole_number(value, 0, numeric->highest);
        if (!number)
            return in.fail(QStringLiteral("%1 is 0 to %2")
                               .arg(QLatin1String(numeric->name))
                               .arg(numeric->highest));
        sensor.*(numeric->field) = static_cast<int>(*number);
    } else if (key == "value") {
        value_config v;
        if (!read_value(value, in, v))
            return false;
        // The value is parsed first, so a bad 100th value reports its own error rather than the
        // limit.
        if (sensor.values.size() >= max_values)
            return in.fail(QStringLiteral("a sensor has at most 99 values"));
        sensor.values.append(v);
    } else if (key == "option") {
        option_config option;
        if (!read_option(value, in, option))
            return false;
        // Option codes are compared as written, byte for byte.
        for (const option_config& other : qAsConst(sensor.options)) {
            if (other.code == option.code)
                return in.fail(QStringLiteral("option %1 is there twice").arg(quoted(option.code)));
        }
        sensor.options.append(option);
    } else if (key == "fault") {
        fault_config fault;
        if (!read_fault(value, in, fault))
            return false;
        // Faults are kept in file order, and the same fault may appear more than once.
        sensor.faults.append(fault);
    } else {
        return in.fail(QStringLiteral("unknown key %1 in a sensor section").arg(quoted(key)));
    }
    return true;
}

bool read_bus_key(const QByteArray& key, const QByteArray& value, line_reader& in,
                  bus_config& config) {
    if (key == "time_scale") {
        const std::optional<double> scale = decimal_number(value);
        // The scale must be a number, and valid_time_scale then requires it to be above 0 and at
        // most 1000.
        if (!scale || !valid_time_scale(*scale))
            return in.fail(QStringLiteral("time_scale is a number above 0, at most 1000"));
        config.time_scale = *scale;
        return true;
    }
    if (key != "seed")
        return in.fail(QStringLiteral("unknown key %1 in [bus]").arg(quoted(key)));
    // Any 32-bit unsigned value is accepted, 0 included.
    const auto seed = whole_number(value, 0, 0xFFFFFFFFLL);
    if (!seed)
        return in.fail(QStringLiteral("seed is a whole number from 0 to 4294967295"));
    config.seed = static_cast<quint32>(*seed);
    return true;
}

} // namespace

std::optional<bus_config> read_bus_config(const QByteArray& text, QString* error) {
    bus_config config;
    line_reader in;
    enum class section { none, bus, sensor } current = section::none;
    bool ok = true;
    const QList<QByteArray> lines = text.split('\n');
    // Testing ok stops the loop after the first line that fails.
    for (int i = 0; i < lines.size() && ok; ++i) {
        in.line = i + 1;
        // trimmed also removes the '\r' of CRLF line ends, since lines are split on '\n' only.
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // A header without a closing bracket becomes an empty word list and fails as no
            // section. Section names ignore case, but addresses are compared as written, so a and
            // A are different sensors.
            const QList<QByteArray> head =
                words(line.endsWith(']') ? line.mid(1, line.size() - 2) : QByteArray());
            if (head.size() == 1 && head.at(0).toLower() == "bus") {
                current = section::bus;
            } else if (head.size() == 2 && head.at(0).toLower() == "sensor" &&
                       head.at(1).size() == 1 && is_sdi12_address(head.at(1).at(0))) {
                const char address = head.at(1).at(0);
                // A repeated address records the error, and the loop ends after this line.
                for (const sensor_config& other : qAsConst(config.sensors)) {
                    if (other.address == address)
                        ok = in.fail(QStringLiteral("sensor %1 is there twice (first at line %2)")
                                         .arg(QLatin1Char(address))
                                         .arg(other.line));
                }
                sensor_config sensor;
                sensor.address = address;
                sensor.line = in.line;
                config.sensors.append(sensor);
                current = section::sensor;
            } else {
                ok = in.fail(QStringLiteral("%1 is no section: [bus] or [sensor <address>], the "
                                            "address 0-9, a-z or A-Z")
                                 .arg(quoted(line)));
            }
            continue;
        }
        const int equals = line.indexOf('=');
        // equals <= 0 rejects a line with no = and a line that starts with =.
        if (equals <= 0) {
            ok = in.fail(QStringLiteral("expected key = value"));
            continue;
        }
        // Keys ignore case; values are kept as written, apart from trimming.
        const QByteArray key = line.left(equals).trimmed().toLower();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (current == section::bus) {
            ok = read_bus_key(key, value, in, config);
        } else if (current == section::sensor) {
            // Sensor keys go to the sensor whose header was read last.
            ok = read_sensor_key(key, value, in, config.sensors.last());
        } else {
            ok = in.fail(QStringLiteral("key %1 before any [sensor] section").arg(quoted(key)));
        }
    }
    // The empty-bus check only runs when no earlier error was found, so the first message is the
    // one reported.
    if (ok && config.sensors.isEmpty()) {
        in.error = QStringLiteral("no [sensor <address>] section: the bus would be empty");
        ok = false;
    }
    if (!ok) {
        // *error is written only on failure and is left untouched on success.
        if (error)
            *error = in.error;
        return std::nullopt;
    }
    return config;
}

std::optional<bus_config> read_bus_config_file(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString message;
    // The whole file is read into memory and parsed as one text.
    std::optional<bus_config> config = read_bus_config(file.readAll(), &message);
    if (!config && error)
        *error = QStringLiteral("%1: %2").arg(path, message);
    return config;
}
