#pragma once

#include "bus_config.h"

#include <QVector>

class QRandomGenerator;

// The kind of a command, from its text after the address ("M!", "D0!", "XG1.5!").
command_kind kind_of_command(const QByteArray& body);

// What the faults of one sensor do to one command.
struct fault_effect {
    const fault_config* replacing = nullptr; // silent, garbage, overlong, drop or babble
    int char_delay_ms = 0;                   // from slow faults: pause between characters
    int reply_delay_ms = 0;                  // delay: the reply starts this much later
    int late_request_ms = 0;                 // late: the service request comes this much later
    int extra_after_ms = -1;                 // extra: the reply again this much later
    bool bad_crc = false;
    bool empty_data = false;
};

// A sensor's faults with their counters, so that "every n-th" faults repeat run by run.
class fault_set {
public:
    explicit fault_set(QVector<fault_config> faults = {});

    // Counts the command for every fault of its kind and says which apply to it. The first
    // replacing fault that applies wins; slow faults add their delay to whatever is sent.
    fault_effect apply(command_kind kind);
    // The slow-fault delay for what the sensor sends of its own accord (the service request),
    // which belongs to the measurement: no counting.
    int service_request_delay_ms() const;

private:
    QVector<fault_config> faults_;
    QVector<int> counts_;
};

// The bytes a replacing fault puts on the bus instead of the reply (without line end): random
// bytes that are no SDI-12 text for garbage, a printable line without end for overlong and
// babble (babble: as many as fit in its time at char_ms each), nothing for silent and drop.
QByteArray fault_bytes(const fault_config& fault, char address, QRandomGenerator& random,
                       double char_ms = 1);

// How long a babbling sensor goes on when its fault names no time.
constexpr int default_babble_ms = 60000;
