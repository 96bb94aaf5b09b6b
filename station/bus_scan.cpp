#include "bus_scan.h"

#include "column_letters.h"
#include "comm_modes.h"

bus_scan::bus_scan(core_context& context, bus_exchange& exchange, events out)
    : context_(context)
    , exchange_(exchange)
    , out_(std::move(out)) {}

void bus_scan::start() {
    step_ = step_send;
    index_ = 0;
    const bool keep_earlier = open_; // the scan before did not finish: compare with its start
    open_ = true;
    context_.devices.with([&](device_model& d) {
        if (!keep_earlier)
            previous_idents_.resize(d.list.size());
        for (int i = 0; i < d.list.size(); ++i) {
            idev& dev = d.list[i];
            if (!keep_earlier)
                previous_idents_[i] = dev.ident;
            dev.listed = 0;
            dev.ident.clear();
        }
    });
    ++started_;
}

// A device found again at its address with the same identification is the same sensor and
// keeps its binding. One that answers differently, or no longer answers, loses it: its
// description no longer says what its replies mean. A binding made without a known
// identification has nothing to compare with and is kept. Identifications are compared without
// the line end, which a configuration file may not have kept.
void bus_scan::finish() {
    open_ = false;
    int found = 0;
    QStringList dropped;
    context_.devices.with([&](device_model& d) {
        for (int i = 0; i < d.list.size(); ++i) {
            idev& dev = d.list[i];
            if (!dev.ident.isEmpty())
                ++found;
            const QString before = previous_idents_.value(i).trimmed();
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
        context_.print(line);
    if (!dropped.isEmpty())
        out_.rebuild_program(); // the dropped devices' commands leave the logging program
    context_.print(QStringLiteral("Scan finished: %1 devices found").arg(found));
    out_.finished(found, dropped.size());
}

void bus_scan::step() {
    wait_ms_ = context_.settings.CommMode.load() == comm_tcp ? 500 : 200;
    if (context_.settings.ScanPause.load() > 0)
        wait_ms_ = context_.settings.ScanPause.load();

    switch (step_) {
    case step_send: {
        const QChar address = index_to_address(index_);
        context_.print(QStringLiteral("scanning address %1").arg(address));
        exchange_.send_request(QString(address).toLatin1() + "I!");
        byte_mark_ = exchange_.bus().byte_count;
        step_ = step_reply;
        deadline_ = context_.clock.tick_ms() + static_cast<quint32>(wait_ms_);
        break;
    }
    case step_reply:
        if (exchange_.take_reply_line()) {
            context_.devices.with([this](device_model& d) { d.list[index_].listed = 1; });
            store_ident(exchange_.bus().last_line);
            step_ = step_next;
            break;
        }
        if (exchange_.bus().byte_count > byte_mark_) {
            // Characters are still coming: a slow reply is not cut off, up to the longest
            // reply the standard allows, whatever keeps arriving.
            byte_mark_ = exchange_.bus().byte_count;
            const quint32 limit =
                exchange_.send_tick +
                static_cast<quint32>(
                    qMax(wait_ms_, int(bus_exchange::reply_limit_ms(exchange_.in_flight))));
            deadline_ = context_.clock.tick_ms() + static_cast<quint32>(wait_ms_);
            if (static_cast<qint32>(deadline_ - limit) > 0)
                deadline_ = limit;
        }
        if (exchange_.tick_passed(deadline_)) {
            context_.devices.with([this](device_model& d) { d.list[index_].listed = 1; });
            out_.devices_changed();
            step_ = step_next;
        }
        break;
    case step_next:
        ++index_;
        step_ = step_send;
        if (index_ > device_count - 1) {
            context_.run_flag = 0;
            step_ = step_idle;
            finish();
        }
        break;
    default:
        break;
    }
}

// The reply has been matched to the identify command of the address being scanned.
void bus_scan::store_ident(const QByteArray& line) {
    context_.devices.with(
        [&](device_model& d) { d.list[index_].ident = QString::fromLatin1(line); });
    out_.devices_changed();
}

void bus_scan::parse_ident_reply(const QByteArray& line) {
    const int at = replies_carry_prefix(context_.settings.CommMode.load()) ? 1 : 0;
    if (line.size() <= at)
        return;
    const QString address = QString(QLatin1Char(line.at(at)));
    const bool stored = context_.devices.with([&](device_model& d) {
        for (idev& dev : d.list) {
            if (dev.addr == address) {
                dev.ident = QString::fromLatin1(line);
                return true;
            }
        }
        return false;
    });
    if (stored)
        out_.devices_changed();
}

int bus_scan::quiet_ms() const {
    if (step_ == step_reply)
        return qMax(0, exchange_.ms_until(deadline_)) + 1;
    return step_ > step_idle ? 0 : -1;
}
