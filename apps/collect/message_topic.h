#pragma once

#include <QByteArray>
#include <QString>

// The station a message's topic names: <prefix>/<station>/<leaf> gives the station, any other
// topic an empty text. The station is then checked as a name (office_store does).
QString topic_station(const QByteArray& topic, const QByteArray& prefix, const char* leaf);
