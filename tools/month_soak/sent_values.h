#pragma once

#include <QByteArray>
#include <QVector>

#include <deque>
#include <map>

// What the simulated sensors said, by the bus address they answered at: the measurements of
// each address as their data replies came, the latest few only (a record never reaches back
// further), so a month's run keeps no more than a day's.
class sent_values {
public:
    // A command a sensor carried out and its reply, as the sensor gave it (sim_bus::on_reply).
    void heard(const QByteArray& command, const QByteArray& reply);

    // Whether the logged value texts of an address (one per column, "nan" for none) are those of
    // one measurement made at that address, no older than the one the address's last record
    // took. A sensor that was asked for data without a new measurement gives the last one again.
    bool matches(char address, const QVector<QByteArray>& logged);

private:
    struct measurement {
        qint64 serial = 0;
        std::map<int, QVector<double>> data; // aDn! index -> values of that reply
        QVector<double> values() const;
    };
    static constexpr size_t kept = 12;
    std::map<char, std::deque<measurement>> by_address_;
    std::map<char, qint64> last_used_;
    qint64 serial_ = 0;
};
