#pragma once

#include <QByteArray>
#include <QVector>

// What a bus file describes: the sensors on the bus and how each one behaves. Filled by
// read_bus_config (bus_config_reader.h); read by the sensor model.

enum class value_kind { fixed, ramp, noise };

// One measured value of a sensor.
struct value_config {
    value_kind kind = value_kind::fixed;
    double base = 0;   // the fixed value, the ramp's start or the noise's mean
    double spread = 0; // the ramp's step per measurement or the noise's amplitude (+-)
    int decimals = 0;  // digits after the decimal point on the bus
    // SDI-12 V1.4 metadata for aIM_nnn!; no reply text when the identifier is empty.
    QByteArray identifier;
    QByteArray units;
    QByteArray description;
};

enum class option_type { label, float_number, text, select, command };

// A register read and written with an extended command: a<code>! reads, a<code><value>! writes.
struct option_config {
    QByteArray code; // the command letters after the address, e.g. "XG"
    option_type type = option_type::label;
    QByteArray initial;          // the value at start (a float as written, e.g. "+1.000")
    int decimals = 0;            // float_number: digits after the point in replies
    QVector<QByteArray> choices; // select: the values a write may set
};

enum class fault_kind {
    silent,
    slow,
    garbage,
    overlong,
    drop,
    late,   // the service request comes amount ms after the data are ready
    delay,  // the reply starts amount ms late
    badcrc, // a reply that carries a CRC carries a wrong one
    extra,  // the reply comes once more, amount ms after it
    babble, // characters without a line end for amount ms, or until the next command
    empty,  // a data reply without its values
};

// The kinds of command a fault can be limited to, as bits.
enum command_kind : unsigned {
    kind_none = 0,
    kind_ack = 1,       // a!
    kind_ident = 2,     // aI!, aIM..., aIC...
    kind_measure = 4,   // aM..., aC..., aV!
    kind_data = 8,      // aD0! .. aD9!
    kind_address = 16,  // aAb!, ?!
    kind_extended = 32, // aX...!
    kind_all = 63,
};

struct fault_config {
    fault_kind kind = fault_kind::silent;
    int amount = 0; // slow: ms between characters; garbage, overlong: characters; late, delay,
                    // extra, babble: ms
    unsigned kinds = kind_all; // command kinds it applies to
    int every = 1;             // applies to every n-th matching command (1: all of them)
};

struct sensor_config {
    char address = '0';
    QByteArray ident;         // the aI! reply after the address
    int measure_seconds = 0;  // ttt in the aM!/aC! reply
    int ready_ms = -1;        // when the data are ready (and the service request due); -1: ttt
    int announced_count = -1; // n in the aM!/aC! reply; -1: the number of values
    bool concurrent = false;  // answers aC! and aCC!
    int values_per_reply = 0; // at most this many values per aDn! reply; 0: as many as fit
    QVector<value_config> values;
    QVector<option_config> options;
    QVector<fault_config> faults;
    int line = 0; // where its section starts in the bus file, for messages
};

inline bool valid_time_scale(double scale) {
    return scale > 0 && scale <= 1000;
}

struct bus_config {
    quint32 seed = 1; // noise values and garbage bytes repeat for the same seed
    // Measurement times (ttt, ready_ms) are multiplied by this; replies still announce ttt.
    double time_scale = 1.0;
    QVector<sensor_config> sensors;
};
