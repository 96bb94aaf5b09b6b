#pragma once

#include <QObject>
#include <QString>

#include <cstdio>

class core_clock;

// The console of the headless recorder: what the core and the other workers print goes to a
// stream (standard output, which the service manager keeps in its journal), one line at a time,
// each line stamped with the date, time and UTC offset of its end, for example
//     2024-10-27T02:00:05+01:00 Start
// The workers print in pieces (a received reply arrives character by character, then its line
// end): pieces are joined until the line ends. Empty lines are left out.
class stdout_console : public QObject {
    Q_OBJECT
public:
    stdout_console(core_clock& clock, std::FILE* out, QObject* parent = nullptr);
    ~stdout_console() override;

    // Writes what is still waiting for its line end.
    void flush();

public Q_SLOTS:
    void newline(const QString& text);

private:
    void write_line(const QString& line);

    core_clock& clock_;
    std::FILE* out_;
    QString pending_;
};
