#pragma once

#include "bus_config.h"
#include "fault_set.h"
#include "option_register.h"

#include <QRandomGenerator>
#include <QVector>
#include <optional>

// One simulated SDI-12 sensor: command text in, reply text out, with "now" passed in so that
// measurement timing is testable without waiting. Faults, framing and timing on the wire are
// the bus's business (sim_bus); this class answers as a healthy sensor would.
class sim_sensor {
public:
    // time_scale multiplies the measurement times (a 45 s measurement is ready in 0.45 s at
    // 0.01); the replies still announce ttt.
    sim_sensor(sensor_config config, quint32 bus_seed, double time_scale = 1.0);

    char address() const { return address_; }
    void set_address(char address) { address_ = address; }
    const sensor_config& config() const { return config_; }

    // Carries out a command addressed to this sensor. body is the command after the address,
    // up to and including "!" ("M!", "D0!", "XG1.5!"). Gives the reply without line end,
    // address first, or nothing when the sensor does not answer (unknown or refused commands).
    // aAb! moves the sensor to address b; the bus refuses it beforehand when b is taken.
    std::optional<QByteArray> handle(const QByteArray& body, qint64 now_ms);

    // When the service request of a running aM! measurement is due; none after aC!, after a
    // measurement with ttt 0, or once sent or aborted.
    std::optional<qint64> service_request_due() const;
    void service_request_sent();
    // The running measurement's service request comes ms later than its data are ready.
    void delay_service_request(qint64 ms);

    // Whether the last reply of handle() carried a CRC.
    bool last_reply_had_crc() const { return last_crc_; }
    // A data reply without values: the address, and the CRC when the measurement asked for one.
    QByteArray empty_data_reply() const;

    fault_set& faults() { return faults_; }
    QRandomGenerator& fault_random() { return fault_random_; }

private:
    struct measure_request {
        bool concurrent = false;
        bool crc = false; // aMC!, aCC!: data replies carry a CRC
    };
    struct measurement {
        bool concurrent = false;
        bool crc = false;
        qint64 ready_ms = 0;
        qint64 request_ms = 0; // when the service request goes out
        bool service_pending = false;
        bool aborted = false;
        QVector<QByteArray> data_replies; // the value text of aD0!, aD1!, ...
    };

    static std::optional<measure_request> parse_measure(const QByteArray& text);
    std::optional<QByteArray> start_measurement(const measure_request& request, qint64 now_ms);
    std::optional<QByteArray> identify_measurement(const QByteArray& text) const;
    QByteArray data_reply(int index, qint64 now_ms) const;
    std::optional<QByteArray> option_command(const QByteArray& text);
    QByteArray measure_reply(bool concurrent) const;
    QByteArray with_crc(const QByteArray& reply, bool crc) const;

    sensor_config config_;
    double time_scale_;
    mutable bool last_crc_ = false;
    char address_;
    fault_set faults_;
    QVector<option_register> registers_;
    QRandomGenerator values_random_;
    QRandomGenerator fault_random_;
    int measurement_count_ = 0;
    std::optional<measurement> measurement_;
};
