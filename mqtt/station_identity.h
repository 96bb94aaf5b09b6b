#pragma once

#include <QString>

// A station's identity, made once and kept in its folder tree:
//   <!DOCTYPE StationConfig>
//   <main>
//    <station Id="3f9c0a1d7b2e4c58"/>
//   </main>
// in Config/station.xml. It goes with every message, so that the office tells two stations
// apart that were given the same name (a copied forward.xml); forward.xml does not hold it for
// that reason.
QString station_identity_path(); // Config/station.xml

// The id kept in path, made (16 random hexadecimal digits) and written when there is none.
// Empty when there is none and none can be written; *problem then says why.
QString station_identity(const QString& path, QString* problem = nullptr);

// 1 to 64 letters, digits, "-" and "_"; the collector refuses other ids.
bool is_station_id(const QString& id);
