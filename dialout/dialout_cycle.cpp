// One call to the remote logger, a step a millisecond: reset and dial the modem, greet the
// logger, ask for its first and last record, set its clock, download the records not fetched
// yet in batches of five, then leave data mode and hang up.

#include "dialout_worker.h"
#include "record_sink.h"

#include "serial_link.h"

namespace {

constexpr int receive_buffer_bytes = 8192;
constexpr int overflow_length = receive_buffer_bytes - 2;
constexpr int batch_size = 5;
constexpr int logger_limit = 4000; // the most records a logger holds
constexpr int call_limit = 1000;   // the most records worth asking for in one count
constexpr qint64 modem_reset_ms = 1000;
constexpr qint64 dial_timeout_ms = 120000;
constexpr qint64 reply_timeout_ms = 60000;
constexpr qint64 clock_pause_ms = 2000;
constexpr qint64 guard_ms = 2000; // silence around "+++" and after "ATH"
constexpr qint64 retry_ms = 10 * 60000;
// What a modem answers to a dial that connects nobody.
const char* const dial_failures[] = {"BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE", "ERROR"};

// A reply line's decimal value, 0 when it is not a number.
int decimal_value(const QByteArray& line) {
    bool ok = false;
    const int v = line.trimmed().toInt(&ok);
    return ok ? v : 0;
}

bool is_reply_wait(int state) {
    switch (state) {
    case dialout_worker::state_wait_connect:
    case dialout_worker::state_wait_hello:
    case dialout_worker::state_wait_start:
    case dialout_worker::state_wait_last:
    case dialout_worker::state_wait_records:
        return true;
    default:
        return false;
    }
}

} // namespace

void dialout_worker::step() {
    const qint64 now = clock_.utc_ms();
    receive();
    const int state = state_.load();
    switch (state) {
    case state_schedule:
        schedule();
        state_ = state_wait_call;
        break;
    case state_wait_call: {
        const qint64 call = next_call_ms_.load();
        if (call != no_call && call < now)
            state_ = state_open_port;
        break;
    }
    case state_open_port:
        call_failure_.clear();
        call_records_ = 0;
        print(QStringLiteral("Connecting..\r\n"));
        open_port();
        state_ = state_reset_modem;
        break;
    case state_reset_modem:
        send("ATZ\r\n");
        short_deadline_ = now + modem_reset_ms;
        state_ = state_reset_pause;
        break;
    case state_reset_pause:
        if (now > short_deadline_)
            state_ = state_dial;
        break;
    case state_dial: {
        const QString dial = settings_.with([](const dialout_settings& s) { return s.dial; });
        if (!send("ATDT " + dial.toUtf8() + "\r\n")) {
            print(QStringLiteral("Phone number too long: %1 bytes fit").arg(send_buffer_bytes - 8));
            fail_call(QStringLiteral("the phone number is too long"));
            break;
        }
        reply_deadline_ = now + dial_timeout_ms;
        state_ = state_wait_connect;
        break;
    }
    case state_wait_connect:
        receive();
        if (current_line_.contains("CONNECT")) {
            state_ = state_hello;
            break;
        }
        // No need to wait out the two minutes for a connection the modem has given up.
        for (const char* answer : dial_failures) {
            if (current_line_.trimmed() == answer) {
                fail_call(QStringLiteral("the modem answered %1").arg(QLatin1String(answer)));
                break;
            }
        }
        break;
    case state_hello:
        send("\r\nHELLO\r\n");
        reply_deadline_ = now + reply_timeout_ms;
        state_ = state_wait_hello;
        break;
    case state_wait_hello:
        receive();
        if (current_line_.contains("HI THERE"))
            state_ = state_ask_start;
        break;
    case state_ask_start:
        send("STARTREC?\r\n");
        current_line_.clear();
        reply_deadline_ = now + reply_timeout_ms;
        state_ = state_wait_start;
        break;
    case state_wait_start:
        receive();
        if (!current_line_.isEmpty()) {
            start_record_ = decimal_value(current_line_);
            state_ = state_ask_last;
        }
        break;
    case state_ask_last:
        send("LASTREC?\r\n");
        current_line_.clear();
        reply_deadline_ = now + reply_timeout_ms;
        state_ = state_wait_last;
        break;
    case state_wait_last:
        if (!current_line_.isEmpty()) {
            last_record_ = decimal_value(current_line_);
            state_ = state_set_clock;
        }
        break;
    case state_set_clock:
        send("CLOCK_UTCS=" + QByteArray::number(now / 1000) + "\r\n");
        current_line_.clear();
        short_deadline_ = now + clock_pause_ms;
        state_ = state_clock_pause;
        break;
    case state_clock_pause:
        if (now > short_deadline_)
            state_ = state_count;
        break;
    case state_count:
        count_records();
        break;
    case state_batch:
        state_ = state_download;
        break;
    case state_download: {
        const dialout_settings s = settings();
        send("DOWNLD " + QByteArray::number(s.record) + ' ' + QByteArray::number(batch_) + ' ' +
             QByteArray::number(s.columns) + "\r\n");
        reply_deadline_ = now + dial_timeout_ms;
        received_ = 0;
        line_mark_ = line_counter_;
        state_ = state_wait_records;
        break;
    }
    case state_wait_records:
        if (line_counter_ != line_mark_) {
            line_mark_ = line_counter_;
            take_record_line(now);
        }
        break;
    case state_abort:
        print(QStringLiteral("Abort..\r\n"));
        state_ = state_hangup;
        break;
    case state_hangup:
        short_deadline_ = now + guard_ms;
        state_ = state_guard_before;
        break;
    case state_guard_before:
        if (now > short_deadline_)
            state_ = state_escape;
        break;
    case state_escape:
        send("+++");
        short_deadline_ = now + guard_ms;
        state_ = state_guard_after;
        break;
    case state_guard_after:
        if (now > short_deadline_)
            state_ = state_hang_up;
        break;
    case state_hang_up:
        send("ATH");
        short_deadline_ = now + guard_ms;
        state_ = state_hang_up_pause;
        break;
    case state_hang_up_pause:
        if (now > short_deadline_)
            state_ = state_close;
        break;
    case state_close:
        close_port();
        after_call(now);
        break;
    default: // idle
        break;
    }
    if (is_reply_wait(state) && state_.load() == state && reply_deadline_ < now) {
        switch (state) {
        case state_wait_connect:
            fail_call(QStringLiteral("no CONNECT within %1 s").arg(dial_timeout_ms / 1000));
            break;
        case state_wait_hello:
            fail_call(QStringLiteral("logger did not answer HELLO"));
            break;
        case state_wait_start:
            fail_call(QStringLiteral("logger did not answer STARTREC?"));
            break;
        case state_wait_last:
            fail_call(QStringLiteral("logger did not answer LASTREC?"));
            break;
        default:
            fail_call(QStringLiteral("line dropped after %1 records").arg(call_records_));
            break;
        }
    }
}

// The call ends with the hang-up; why it failed is said when it is over.
void dialout_worker::fail_call(const QString& why) {
    if (call_failure_.isEmpty())
        call_failure_ = why;
    state_ = state_abort;
}

// A failed call is tried again 10 minutes later while retries are left (the schedule step takes
// that time); a call that went through, or the last retry, hands over to the schedule.
void dialout_worker::after_call(qint64 now) {
    const QString failure = call_failure_;
    call_failure_.clear();
    if (failure.isEmpty()) {
        retries_done_ = 0;
        state_ = state_schedule;
        return;
    }
    const int retries = settings_.with([](const dialout_settings& s) { return s.retries; });
    if (retries_done_ < retries) {
        ++retries_done_;
        retry_ms_ = now + retry_ms;
        print(QStringLiteral("Call failed: %1; trying again at %2 (%3 of %4)")
                  .arg(failure, QDateTime::fromMSecsSinceEpoch(now + retry_ms, Qt::LocalTime)
                                    .toString(QStringLiteral("hh:mm:ss")))
                  .arg(retries_done_)
                  .arg(retries));
        state_ = state_schedule;
        return;
    }
    print(retries > 0 ? QStringLiteral("Call failed: %1; tried again %2 times, the schedule "
                                       "takes over")
                            .arg(failure)
                            .arg(retries)
                      : QStringLiteral("Call failed: %1").arg(failure));
    retries_done_ = 0;
    state_ = state_schedule;
}

// ---------------------------------------------------------------- records

void dialout_worker::count_records() {
    int record = settings_.with([](const dialout_settings& s) { return s.record; });
    print(QStringLiteral("LAST_LOG= %1").arg(record));
    batch_limit_ = batch_size;
    if (record < start_record_) {
        record = start_record_ + 1;
        print(QStringLiteral("WARNING - GAP IN LOGFILE"));
    }
    int n = last_record_ - record;
    if (n > logger_limit) {
        n = logger_limit;
        record = last_record_ - logger_limit;
        print(QStringLiteral("WARNING - LOGGER LIMIT EXCEEDED"));
    }
    if (n > call_limit) {
        n = call_limit;
        print(QStringLiteral("WARNING - MAX LIMIT EXCEEDED"));
    }
    if (n < 0) {
        print(QStringLiteral("ERROR - RESTARTING LOG"));
        save_record(start_record_);
        return; // counted again on the next step
    }
    settings_.with([record](dialout_settings& s) { s.record = record; });
    if (n > 0) {
        batch_ = qMin(n, batch_limit_);
        state_ = state_batch;
    } else {
        print(QStringLiteral("NO DATA"));
        state_ = state_abort;
    }
}

// A line that arrived after "DOWNLD". Only a whole record is stored: a line that does not start
// with a record number or is short of fields (cut by noise, or the modem's "NO CARRIER" when
// the line dropped) would log wrong values and count a record that never came. The call then
// ends, and the next one asks again from the last record stored, so nothing is lost or doubled.
void dialout_worker::take_record_line(qint64 now) {
    const QStringList fields = QString::fromUtf8(current_line_).split(QLatin1Char(','));
    const int columns = settings_.with([](const dialout_settings& s) { return s.columns; });
    bool numbered = false;
    fields.first().trimmed().toInt(&numbered);
    if (!numbered || fields.size() < columns + 1) {
        print(QStringLiteral("WARNING - INCOMPLETE RECORD"));
        fail_call(
            current_line_.contains("NO CARRIER")
                ? QStringLiteral("line dropped after %1 records").arg(call_records_)
                : QStringLiteral("record line cut short after %1 records").arg(call_records_));
        return;
    }
    records_.store_record(fields, columns);
    ++received_;
    ++call_records_;
    const int record = settings_.with([](const dialout_settings& s) { return s.record; });
    save_record(record + 1);
    Q_EMIT end_of_log();
    if (received_ >= batch_)
        state_ = state_count;
    reply_deadline_ = now + reply_timeout_ms;
}

void dialout_worker::save_record(int record) {
    settings_.with([record](dialout_settings& s) { s.record = record; });
    write_settings();
}

// ---------------------------------------------------------------- port

void dialout_worker::open_port() {
    const int number = settings_.with([](const dialout_settings& s) { return s.comport; });
    if (!port_ || port_->port_number() != number) {
        port_.reset();
        // The modem's line: 9600 baud, 8N1, DTR and RTS on, no flow control.
        port_ = std::make_unique<serial_link>(number, serial_line::fast_9600_8n1);
    }
    // A line left from an earlier call must not answer this one's waits.
    rx_buf_.clear();
    current_line_.clear();
    port_->open();
    for (const QString& error : port_->errors())
        print(error);
}

void dialout_worker::close_port() {
    if (port_)
        port_->close();
}

bool dialout_worker::send(const QByteArray& text) {
    if (text.size() >= send_buffer_bytes)
        return false;
    print(QLatin1Char('>') + QString::fromUtf8(text));
    if (port_ && port_->is_open())
        port_->write(text);
    return true;
}

void dialout_worker::receive() {
    if (!port_ || !port_->is_open())
        return;
    if (rx_buf_.size() > overflow_length) {
        print(QStringLiteral("Input Overflow Error"));
        rx_buf_.clear();
    }
    char c = 0;
    if (!port_->read_byte(c))
        return;
    if (c != '\r' && c != '\n') {
        rx_buf_.append(c);
        Q_EMIT printline(QString::fromLatin1(&c, 1));
        return;
    }
    if (rx_buf_.isEmpty())
        return;
    current_line_ = rx_buf_;
    rx_buf_.clear();
    ++line_counter_;
    print(QString());
}
