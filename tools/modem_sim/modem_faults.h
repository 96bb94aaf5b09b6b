#pragma once

#include <QString>
#include <QVector>
#include <optional>

// What can go wrong on a call. Each fault applies to every call, or with "@n" to call n only
// (calls are counted from 1 at each ATD).
struct modem_fault {
    enum kinds {
        no_answer,  // ATD is never answered
        busy,       // ATD is answered with BUSY
        no_carrier, // ATD is answered with NO CARRIER
        cut_line,   // record line n of the call stops in the middle
        drop,       // the connection drops after n record lines of the call
        reset,      // the logger lost its records before the call and holds n new ones
        no_hello    // the logger does not answer HELLO
    };
    int kind = no_answer;
    int n = 0;
    int call = 0; // 0: every call

    bool applies_to(int call_number) const { return call == 0 || call == call_number; }
};

// Reads "name", "name=n", "name@call" or "name=n@call". Nothing when the text is not a fault.
std::optional<modem_fault> parse_modem_fault(const QString& text, QString* error);

// The faults of one call, as the modem and the logger use them.
struct call_faults {
    bool no_answer = false;
    bool busy = false;
    bool no_carrier = false;
    int cut_line = 0; // 0: none
    int drop = 0;     // 0: none
    int reset = 0;    // 0: none
    bool no_hello = false;

    static call_faults for_call(const QVector<modem_fault>& faults, int call_number);
};
