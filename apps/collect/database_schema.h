#pragma once

#include <QString>

struct pg_conn;

// The office database's tables, made and upgraded by the collector itself. orva_schema holds
// the version the tables have; each upgrade is one step from the version before, all in one
// transaction, so that a collector stopped halfway leaves the tables as they were. Two
// collectors starting at once take turns (an advisory lock).
//
//   stations       name, station_id, first_seen, last_seen, last_status, last_status_time,
//                  last_status_message
//   columns        station, col, name, units, valid_from: a column's name and units from
//                  valid_from on (a row when they change)
//   records        station, record_number, record_time, received, line (the log line as sent)
//   record_values  station, record_time, col, value (NULL: the value did not arrive)
//   named_values   (a view) record_values with the name and units in force at the time
//
// Primary keys: records (station, record_time, record_number), record_values (station,
// record_time, col): a record written twice is a no-op. record_values is kept narrow (one row
// a value) so that any column of any station is a plain WHERE, in the order the office asks:
// by station and time; BRIN indexes on the times serve the queries across stations (records
// arrive in time order, so the index stays tiny).
constexpr int database_schema_version = 1;

// Makes or upgrades the tables. Empty when they are ready, else why not.
QString prepare_database_schema(pg_conn* connection);
