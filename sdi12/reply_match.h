#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Which received line answers which command. Several sensors share a bus: a line may be a late
// service request, a reply that missed its turn, an adapter's echo or noise. A line is taken as
// the reply to the command in flight only when it comes from that command's address and has the
// form that command is answered with; everything else is a stray line. Pure functions: command
// text, comm mode, what is awaited and the line in, verdict and reason out.

// What a command is answered with, read from its text.
struct command_shape {
    enum kind_t {
        measure,        // aM! aMn! aMC! aMCn! aV! aIM!...: atttn
        concurrent,     // aC! aCn! aCC! aCCn! aIC!...: atttnn
        data,           // aD0! .. aD9!: the address and signed values
        continuous,     // aR0! .. aR9!, aRC0! .. aRC9!: as data
        identify,       // aI!: version, vendor, model, sensor version
        parameter,      // aIM_001! ...: "a,identifier,units[,description];" or the address
        acknowledge,    // a!: the address
        address_change, // aAb!: the new address
        address_query,  // ?!: any address
        other,          // another SDI-12 command: a line from its address
        free_text,      // not an SDI-12 command: any line
    };
    kind_t kind = free_text;
    char address = 0;
    char new_address = 0; // address_change
    bool crc = false;     // aMC!, aCC!, aRCn!: their data replies end in a CRC
    int index = 0;        // n of aDn! and aRn!
};

command_shape shape_of(const QByteArray& command);

// 0-9, a-z, A-Z.
bool is_bus_address(char c);

enum class awaited { reply, service_request };

struct reply_context {
    QByteArray command; // as sent, address first
    int comm_mode = 0;  // comm_modes.h: with a converter, every line starts with its prefix
    awaited what = awaited::reply;
    bool crc = false; // a data reply must end in a CRC (its measurement asked for one)
};

struct reply_check {
    bool accepted = false;
    bool garbled = false;   // the reply's form, but its CRC does not match: ask again
    bool echo = false;      // the line is only the adapter's echo of the command
    QString reason;         // why the line is not the reply
    QByteArray body;        // the line without echo, converter prefix and line end
    int ready_seconds = 0;  // measure, concurrent: ttt
    int count = 0;          // measure, concurrent: n
    QVector<double> values; // data, continuous
    QVector<int> decimals;  // ... and how many decimals each was sent with
};

reply_check match_reply(const reply_context& context, const QByteArray& line);

// The line without its end, an echo of the command and the converter's prefix.
QByteArray reply_body(const QByteArray& command, int comm_mode, const QByteArray& line);

// The three CRC characters SDI-12 appends to the text of a reply.
QByteArray sdi12_crc(const QByteArray& text);

// The line as it can be printed: without its end, other control characters as \r, \xNN.
QString visible_text(const QByteArray& line);

// Signed values one after the other ("+1.5-2.25+3E2"); false when the text is anything else.
// Each is read once, as a double; `decimals` gets how many decimals each was written with.
bool read_values(const QByteArray& text, QVector<double>& values, QVector<int>* decimals = nullptr);
