#pragma once

#include "forward_settings.h"

// Forwarding on, to a test broker on loopback, under the topics test/<station>/...
inline forward_settings test_forward_settings(int port,
                                              const QString& station = QStringLiteral("st1")) {
    forward_settings s;
    s.enabled = true;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.prefix = QStringLiteral("test");
    s.station = station;
    return s;
}
