#pragma once

#include <QString>

// The description files and devassoc.xml compiled into the recorder (":/devices"). At start-up
// they are copied into the Devices folder where missing:
//     install_missing_files(bundled_devices_folder());
QString bundled_devices_folder();
