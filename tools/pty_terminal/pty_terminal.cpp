/*
 * On POSIX systems, open creates a master and slave pseudo-terminal pair, sets the slave to raw
 * mode and the master to non-blocking, and attaches two socket notifiers to the master. Bytes
 * arriving on the master are emitted as received signals. Outgoing bytes go into pending_, and the
 * write notifier flushes them whenever the terminal can take more. link_to needs a successful open
 * first, because it links to the terminal name that open records. close undoes all of this, and
 * open and the destructor both call it. Without POSIX, open and link_to fail with a message and
 * every other call does nothing.
 */
#include "pty_terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>
#endif

pty_terminal::pty_terminal(QObject* parent)
    : QObject(parent) {}

pty_terminal::~pty_terminal() {
    close();
}

#ifdef Q_OS_UNIX

namespace {

QString system_error(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

bool pty_terminal::open(QString* error) {
    // Closing first means a second open releases the earlier pair, its link and any unsent output.
    close();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt only run once posix_openpt has given a descriptor, and close releases
    // whatever was opened before the failure.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        if (error)
            *error = system_error("cannot create a pseudo-terminal");
        close();
        return false;
    }
    const char* name = ptsname(master_);
    terminal_name_ = name ? QString::fromLocal8Bit(name) : QString();
    // An empty name from ptsname skips the open and leaves slave_ at -1, which is then reported as
    // the failure below.
    slave_ = terminal_name_.isEmpty() ? -1 : ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        if (error)
            *error = system_error("cannot open the pseudo-terminal's slave side");
        close();
        return false;
    }
    // Raw: no echo of our output back to us, no CR/LF translation.
    termios settings = {};
    // If the settings cannot be read, the slave keeps its default mode and open still succeeds.
    if (tcgetattr(slave_, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(slave_, TCSANOW, &settings);
    }
    // With a non-blocking master, the read and write loops stop when the terminal has nothing to
    // give or no room, instead of blocking the event loop.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    read_notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(read_notifier_.get(), &QSocketNotifier::activated, this, &pty_terminal::read_master);
    write_notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Write);
    // The write notifier stays off until write_pending leaves bytes behind, because the master is
    // nearly always writable and an enabled notifier would fire constantly.
    write_notifier_->setEnabled(false);
    connect(write_notifier_.get(), &QSocketNotifier::activated, this, &pty_terminal::write_pending);
    return true;
}

bool pty_terminal::link_to(const QString& path, QString* error) {
    const QFileInfo existing(path);
    // isSymLink also catches a dangling link, for which exists() is false because exists() follows
    // the link.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            if (error)
                *error = QStringLiteral("%1 exists and is not a link: not replaced").arg(path);
            return false;
        }
        QFile::remove(path); // an old link, e.g. left by a simulator that was killed
    }
    // Creates the folder the link goes in, such as the dev folder of <base>/dev/COM3.
    QDir().mkpath(existing.absolutePath());
    if (!QFile::link(terminal_name_, path)) {
        if (error)
            *error = QStringLiteral("cannot make the link %1 -> %2").arg(path, terminal_name_);
        return false;
    }
    link_path_ = path;
    return true;
}

void pty_terminal::read_master() {
    char buffer[256];
    for (;;) {
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0)
            break; // EAGAIN: all read
        // Each read of up to 256 bytes becomes its own signal, so one write by the recorder may
        // arrive in several pieces.
        Q_EMIT received(QByteArray(buffer, static_cast<int>(got)));
    }
}

void pty_terminal::send(const QByteArray& bytes) {
    if (master_ < 0)
        return;
    // Appending before writing keeps the order: new bytes go after any that are still waiting.
    pending_ += bytes;
    write_pending();
}

void pty_terminal::write_pending() {
    while (!pending_.isEmpty()) {
        const ssize_t written =
            ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
        // When the terminal is full, write fails, and the rest stays in pending_ for the write
        // notifier to send.
        if (written <= 0)
            break;
        pending_.remove(0, static_cast<int>(written));
    }
    if (write_notifier_)
        write_notifier_->setEnabled(!pending_.isEmpty());
}

void pty_terminal::close() {
    // The notifiers go before the descriptors are closed, so no notifier watches a closed
    // descriptor.
    read_notifier_.reset();
    write_notifier_.reset();
    // Remove the link only while it still leads to this terminal: another simulator may own it.
    if (!link_path_.isEmpty() && QFileInfo(link_path_).symLinkTarget() == terminal_name_)
        QFile::remove(link_path_);
    link_path_.clear();
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    // Resetting to -1 makes a repeated close harmless and makes send ignore calls after close.
    slave_ = master_ = -1;
    pending_.clear();
}

#else

bool pty_terminal::open(QString* error) {
    if (error)
        *error = QStringLiteral("pseudo-terminals need a POSIX system");
    return false;
}

bool pty_terminal::link_to(const QString&, QString* error) {
    if (error)
        *error = QStringLiteral("pseudo-terminals need a POSIX system");
    return false;
}

void pty_terminal::read_master() {}
void pty_terminal::send(const QByteArray&) {}
void pty_terminal::write_pending() {}
void pty_terminal::close() {}

#endif
