#pragma once

#include <QString>

// The files the chart viewer reads and keeps, all in the recorder's folder tree (ORVA_HOME or
// ~/ORVA50): the recorder's core configuration and variable list, the log files, and per chart
// number a settings file (the lock is folders.h's plot_lock_path).

QString config_path();     // <base>/Config/config.xml
QString varlist_path();    // <base>/Config/varlist.xml
QString log_folder_path(); // <base>/LOG/

// <base>/Config/plotcfg + chart number, without extension.
QString settings_path(int chart_number);
