// The device scan: the identify command to every one of the 62 addresses in bus order.

#include "column_letters.h"
#include "comm_modes.h"
#include "sdi12_core.h"

// Bindings (description file, first column) stay with the devices: the end of the scan drops
// only those of devices that now answer differently or not at all.
void sdi12_core::do_start_scan() {
    step_ = 1;
    scan_index_ = 0;
    const bool keep_earlier = scan_open_; // the scan before did not finish: compare with its start
    scan_open_ = true;
    devices.with([&](device_model& d) {
        if (!keep_earlier)
            scan_previous_idents_.resize(d.list.size());
        for (int i = 0; i < d.list.size(); ++i) {
            idev& dev = d.list[i];
            if (!keep_earlier)
                scan_previous_idents_[i] = dev.ident;
            dev.listed = 0;
            dev.ident.clear();
        }
    });
    ++scans_started;
    run_flag = 1;
    mode = mode_scan;
}

// A device found again at its address with the same identification is the same sensor and
// keeps its binding. One that answers differently, or no longer answers, loses it: its
// description no longer says what its replies mean. A binding made without a known
// identification has nothing to compare with and is kept. Identifications are compared without
// the line end, which a configuration file may not have kept.
void sdi12_core::finish_scan() {
    scan_open_ = false;
    int found = 0;
    QStringList dropped;
    devices.with([&](device_model& d) {
        for (int i = 0; i < d.list.size(); ++i) {
            idev& dev = d.list[i];
            if (!dev.ident.isEmpty())
                ++found;
            const QString before = scan_previous_idents_.value(i).trimmed();
            if (dev.cfg_file.isEmpty() || before.isEmpty() || dev.ident.trimmed() == before)
                continue;
            dropped << QStringLiteral("Device %1: %2, binding to %3 dropped")
                           .arg(dev.addr,
                                dev.ident.isEmpty() ? QStringLiteral("no answer")
                                                    : QStringLiteral("identification changed"),
                                dev.cfg_file);
            dev.cfg_file.clear();
            dev.description.clear();
        }
    });
    for (const QString& line : qAsConst(dropped))
        print(line);
    if (!dropped.isEmpty())
        build_log_program(); // the dropped devices' commands leave the logging program
    print(QStringLiteral("Scan finished: %1 devices found").arg(found));
    Q_EMIT scan_finished(found, dropped.size());
}

void sdi12_core::scan_step() {
    scan_wait_ = CommMode.load() == comm_tcp ? 500 : 200;
    if (ScanPause.load() > 0)
        scan_wait_ = ScanPause.load();

    switch (step_) {
    case 1: {
        const QChar address = index_to_address(scan_index_);
        print(QStringLiteral("scanning address %1").arg(address));
        send_request(QString(address).toLatin1() + "I!");
        byte_mark_ = bus_.byte_count;
        step_ = 2;
        deadline_ = clock_.tick_ms() + static_cast<quint32>(scan_wait_);
        break;
    }
    case 2:
        if (take_reply_line()) {
            devices.with([this](device_model& d) { d.list[scan_index_].listed = 1; });
            store_ident(bus_.last_line);
            step_ = 9;
            break;
        }
        if (bus_.byte_count > byte_mark_) {
            // Characters are still coming: a slow reply is not cut off, up to the longest
            // reply the standard allows, whatever keeps arriving.
            byte_mark_ = bus_.byte_count;
            const quint32 limit =
                send_tick_ +
                static_cast<quint32>(qMax(scan_wait_, int(reply_limit_ms(in_flight_))));
            deadline_ = clock_.tick_ms() + static_cast<quint32>(scan_wait_);
            if (static_cast<qint32>(deadline_ - limit) > 0)
                deadline_ = limit;
        }
        if (tick_passed(deadline_)) {
            devices.with([this](device_model& d) { d.list[scan_index_].listed = 1; });
            Q_EMIT devlist_changed();
            step_ = 9;
        }
        break;
    case 9:
        ++scan_index_;
        step_ = 1;
        if (scan_index_ > device_count - 1) {
            run_flag = 0;
            step_ = 0;
            finish_scan();
        }
        break;
    default:
        break;
    }
}

// The reply has been matched to the identify command of the address being scanned.
void sdi12_core::store_ident(const QByteArray& line) {
    devices.with([&](device_model& d) { d.list[scan_index_].ident = QString::fromLatin1(line); });
    Q_EMIT devlist_changed();
}

void sdi12_core::parse_ident_reply(const QByteArray& line) {
    const int at = replies_carry_prefix(CommMode.load()) ? 1 : 0;
    if (line.size() <= at)
        return;
    const QString address = QString(QLatin1Char(line.at(at)));
    const bool stored = devices.with([&](device_model& d) {
        for (idev& dev : d.list) {
            if (dev.addr == address) {
                dev.ident = QString::fromLatin1(line);
                return true;
            }
        }
        return false;
    });
    if (stored)
        Q_EMIT devlist_changed();
}
