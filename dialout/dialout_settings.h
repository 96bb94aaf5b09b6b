#pragma once

#include "xml_files.h"

#include <QString>
#include <QTime>
#include <array>

// What the dial-out needs to know: whom to call, when, on which port, how wide a record is, and
// the number of the last record fetched. Kept in gsmdialout.xml in the Config folder.
struct dialout_settings {
    enum call_types { hourly = 1, twice_daily = 2, once_daily = 3 };

    QString dial = QStringLiteral("555 555555");
    int type = once_daily;
    std::array<bool, 7> days{{true, false, false, false, false, false, false}}; // Monday first
    QTime time0{12, 0, 0};
    QTime time1{12, 0, 0};
    int comport = 5;
    int columns = 40;
    int record = 0;
    // A failed call is tried again this often, 10 minutes apart, before the schedule takes
    // over (0: never). Kept in the file as "retries".
    int retries = 3;
    static constexpr int most_retries = 10;
};

// The file's name in the Config folder.
QString dialout_file_name();

// Applies every "config" element of the file: an attribute that is absent or empty leaves its
// field as it is; a number that is not one reads as 0; a time that is not one becomes invalid;
// retries are kept from 0 to most_retries.
// Returns false when the file could not be read to its end (what was read is applied).
bool read_dialout_settings(const QString& path, dialout_settings& settings);
bool read_dialout_settings(const QByteArray& data, dialout_settings& settings);

// Writes the whole file. Returns 0, or -1 when it cannot be written.
int write_dialout_settings(const QString& path, const dialout_settings& settings,
                           const line_report& report = {});

// The days as the file keeps them: seven characters, Monday to Sunday, "1" for a selected day.
QString days_text(const std::array<bool, 7>& days);
