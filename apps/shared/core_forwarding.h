#pragma once

#include "record_message.h"

#include <QVector>

class mqtt_forwarder;
class sdi12_core;

// Connects a forwarder to the acquisition core, the same way in the recorder and the headless
// recorder: every record the core writes (own cycles, dial-out and import) is queued, and the
// status message carries the health of the devices.

// Each described or misbehaving device's counts since logging started. Safe from any thread.
QVector<sensor_health> sensor_health_counts(const sdi12_core& core);

// Reads Config/forward.xml, starts the session and listens to the core's records.
void start_forwarding(sdi12_core& core, mqtt_forwarder& forwarder);
// Stops listening, then publishes the offline status and ends the session.
void stop_forwarding(sdi12_core& core, mqtt_forwarder& forwarder);
