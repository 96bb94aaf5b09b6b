#pragma once

#include <QString>

// The recorder's folder tree: $ORVA_HOME, or ~/ORVA50 when it is not set.
//   Devices/  description files, devassoc.xml, the user guide       (kind 1)
//   Config/   config.xml, varlist.xml, lcd*.xml, plotcfg*           (kind 2)
//   LOG/      log files, console.txt                                 (kind 3)
//   temp/     the current-values file, the default import folder
//   dev/      COMn links to serial devices
// Every path ends up with forward slashes; the base folder ends with one.

QString base_folder();

// base folder + sub-folder of the kind + name; any other kind puts the name in the base folder.
// Checks and creates nothing.
QString folder_path(const QString& name, int kind);

enum folder_kind { devices_folder = 1, config_folder = 2, log_folder = 3 };

QString temp_path(const QString& name);
QString current_values_path();   // temp/orva_current.txt
QString default_import_folder(); // temp/attachments
QString instance_lock_path();    // ORVA_INSTANCE
QString plot_lock_path(int chart);
// The local socket on which the running viewer of a chart number listens, so that the recorder
// can bring it to the front: <base>/plotsock<n> where the path fits a socket address, else a
// name made from the base folder (also on Windows, where local sockets are named pipes).
QString plot_socket_name(int chart);

// <base>/dev/COMn when that entry exists, else the platform's own name for port n.
QString serial_device_path(int port_number);

// Why name can't be a log file name, or an empty text when it can. A log file is always in
// LOG/: its name is a plain file name (not empty, no folder separator, no drive letter or other
// colon, not "." or "..", no control character). The text is a whole sentence for the user.
QString log_file_name_problem(const QString& name);

// Why a file the recorder creates or replaces at path would land outside the base folder, or an
// empty text when it stays inside. Links are followed to where they really lead, the file's own
// and those of the folders on the way; a link that stays inside the tree is fine. A path that
// does not lie in the tree at all is not judged here.
QString outside_tree_problem(const QString& path);

// Creates the base folder and its sub-folders when missing. Returns false when any of them
// could not be made (the caller reports it).
bool ensure_folder_tree();

// Copies every file of source_dir into Devices/ that is not there yet; never overwrites.
// Returns the number of files copied.
int install_missing_files(const QString& source_dir, int kind = devices_folder);
