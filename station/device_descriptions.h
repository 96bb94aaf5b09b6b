#pragma once

class sdi12_core;

// Loading the description files of the core's devices (see parse_dev_cfg.h for the format).
//
// Threads: the core's worker reads the device records while logging and writes option replies
// into them. The file is therefore read into a private copy of the record, with no lock held
// during file I/O, and the results are then swapped into `core.devices` under its lock. The
// options list keeps its address, so an option-list request running on the worker stays valid
// (it checks its index against the list's length under the same lock).

// Loads the description of device `index` (0..61) of the core; call from one thread (the GUI).
void load_device_description(sdi12_core& core, int index);

// load_device_description for every device of the core, in list order, that names a file.
void load_all_device_descriptions(sdi12_core& core);
