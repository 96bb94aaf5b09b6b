#pragma once

#include "core_clock.h"
#include "settings_store.h"
#include "worker_thread.h"

#include <QString>
#include <atomic>

class record_sink;

// The import folder: record files dropped into a folder (for example attachments of messages
// sent by a remote logger) are read line by line and logged like measured records. Every
// 500 ms while import is enabled the worker takes the first file, by name, that is newer than
// the last one imported, and imports it. Settings in fileio.xml (Config folder).
//
// Threads (see docs/threads.md): the settings store and the files belong to the worker; the
// GUI only switches the import on and off. Records go through the station's record sink, so
// they never interleave with those of the logging cycle or the dial-out.
class import_worker : public worker_thread {
    Q_OBJECT
public:
    // Loads fileio.xml.
    explicit import_worker(record_sink& records, core_clock& clock = default_clock(),
                           QObject* parent = nullptr);
    ~import_worker() override;

    // On exactly in comm mode 3 ("File Remote"). On starts the thread when it is not running;
    // off stops the import after the line being imported, and the worker sleeps until the
    // next on.
    void set_import_enabled(bool on);
    bool import_enabled() const { return enable_flag_.load() != 0; }

    // One pass over the import folder: imports at most one file. True when it imported one.
    bool run_pass();

    // The modification time (seconds since 1970) of the last file imported.
    qint64 last_processed_time() const { return last_processed_.load(); }

    static constexpr int max_lines = 10000;
    static constexpr int last_column = 40;

Q_SIGNALS:
    void end_of_log();
    void printline(QString text);

protected:
    void run() override;

private:
    void import_file(const QString& path);
    bool keep_going() const;

    record_sink& records_;
    core_clock& clock_;
    std::atomic<int> enable_flag_{0};
    std::atomic<qint64> last_processed_{0};
    settings_store settings_; // the worker's, once it runs

    friend struct import_test_access;
};
