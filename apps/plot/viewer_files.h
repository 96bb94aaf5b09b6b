#pragma once

#include <QString>

// The files the chart viewer reads and keeps, all in the recorder's folder tree (ORVA_HOME or
// ~/ORVA50): the recorder's core configuration and variable list, the log files, and per chart
// number a settings file and a lock.

QString cfg_filename();     // <base>/Config/config.xml
QString varlist_filename(); // <base>/Config/varlist.xml
QString LOCKFILE_BASE();    // <base>/plotlock, followed by the chart number
QString CFG_PATH();         // <base>/Config/
QString LOG_PATH();         // <base>/LOG/

// CFG_PATH + "plotcfg" + chart number, without extension.
QString plotcfg_filename(int plotindex);
