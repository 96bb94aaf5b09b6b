#include "stdout_console.h"

#include "core_clock.h"

#include <QDateTime>

stdout_console::stdout_console(core_clock& clock, std::FILE* out, QObject* parent)
    : QObject(parent)
    , clock_(clock)
    , out_(out) {}

stdout_console::~stdout_console() {
    flush();
}

void stdout_console::newline(const QString& text) {
    pending_ += text;
    int end;
    while ((end = pending_.indexOf(QLatin1Char('\n'))) >= 0) {
        write_line(pending_.left(end));
        pending_.remove(0, end + 1);
    }
}

void stdout_console::flush() {
    write_line(pending_);
    pending_.clear();
}

void stdout_console::write_line(const QString& line) {
    QString text = line;
    text.remove(QLatin1Char('\r'));
    if (text.trimmed().isEmpty())
        return;
    // The offset makes the stamp unambiguous in the hour that repeats when summer time ends.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(clock_.utc_ms(), Qt::LocalTime);
    const QString stamp = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
    const QByteArray bytes = (stamp + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out_);
    // A journal reading a pipe sees each line as it happens, not a block at a time.
    std::fflush(out_);
}
