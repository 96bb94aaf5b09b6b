#pragma once

#include "records.h"

#include <QByteArray>
#include <QString>

class sdi12_core;

// Reader of device description files (Devices/<cfg_file>): the device's description text, its
// number of columns, its configuration options and its logging steps.
//
// The file is a stream of start tags; element names are compared case-sensitively wherever they
// occur; absent attributes read as empty text; a malformed file is applied up to the error.
//   main     description, cells          (a later one overrides an earlier one)
//   option   description, read, write, verify, type, default   (appends an option)
//   select   opt, val                    (extends the most recent option)
//   log      cmd, title, cell            (appends a logging step; empty cell = -1)
//   logging  retrytime, waittime         (both 200, then the non-empty attributes)
//
// Loading empties the options and logging steps first; description, cells, waittime and
// retrytime keep their earlier values unless the file sets them.
//
// Threads: the core's worker reads the device records while logging and writes option replies
// into them. The core forms below therefore read the file into a private copy of the record,
// with no lock held during file I/O, and then swap the results into `core.devices` under its
// lock. The options list keeps its address, so an option-list request running on the worker
// stays valid (it checks its index against the list's length under the same lock).
class parse_dev_cfg {
public:
    // Loads the description of a record that no other thread can see (a copy, a test's record).
    void load_description(idev& device) const;

    // Loads the description of device `index` (0..61) of the core; call from one thread (the GUI).
    void load_description(sdi12_core& core, int index) const;

    // load_description for every device of the core, in list order, that names a file.
    void load_all_descriptions(sdi12_core& core) const;

    // The reading rules on a file's bytes, without emptying anything first. Returns false when
    // the text was not well-formed to its end (what came before the error is applied).
    static bool apply_description(const QByteArray& xml, idev& device);
};
