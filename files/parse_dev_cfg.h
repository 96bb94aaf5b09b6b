#pragma once

#include "records.h"

#include <QByteArray>
#include <QString>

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
// The station's device records are shared between threads; device_descriptions.h (station/)
// loads into them through the forms below.
class parse_dev_cfg {
public:
    // Loads the description of a record that no other thread can see (a copy, a test's record).
    void load_description(idev& device) const;

    // The fields a description file fills, taken into a private record, so that the file can be
    // read with no lock held...
    static idev description_fields(const idev& device);
    // ... and put back into the shared record in one step. The option and logging lists are
    // swapped, not assigned: they keep their addresses.
    static void take_description_fields(idev& device, idev& loaded);

    // The reading rules on a file's bytes, without emptying anything first. Returns false when
    // the text was not well-formed to its end (what came before the error is applied).
    static bool apply_description(const QByteArray& xml, idev& device);
};
