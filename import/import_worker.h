#pragma once

#include "core_clock.h"
#include "import_journal.h"
#include "settings_store.h"
#include "worker_thread.h"

#include <QFileInfo>
#include <QSet>
#include <QString>
#include <atomic>

class record_sink;

// The import folder: record files dropped into a folder (for example attachments of messages
// sent by a remote logger) are read line by line and logged like measured records. Every
// 500 ms while import is enabled the worker takes the oldest file (by modification time, then
// by name) that has records it has not logged yet, and imports them. Settings in fileio.xml,
// what was taken from each file in importjournal.xml (both in the Config folder): every record
// of every file reaches the log exactly once, whatever the order the files arrive in, when they
// are sent again with more lines, or when the recorder stops in the middle of a file.
//
// Threads (see docs/threads.md): the settings store, the journal and the files belong to the
// worker; the GUI only switches the import on and off. Records go through the station's record
// sink, so they never interleave with those of the logging cycle or the dial-out.
class import_worker : public worker_thread {
    Q_OBJECT
public:
    // Loads fileio.xml and the journal.
    explicit import_worker(record_sink& records, core_clock& clock = default_clock(),
                           QObject* parent = nullptr);
    ~import_worker() override;

    // On exactly in comm mode 3 ("File Remote"). On starts the thread when it is not running;
    // off stops the import after the line being imported, and the worker sleeps until the
    // next on.
    void set_import_enabled(bool on);
    bool import_enabled() const { return enable_flag_.load() != 0; }

    // One pass over the import folder: imports from at most one file. True when it did.
    bool run_pass();

    // The newest modification time (seconds since 1970) of a file imported, as fileio.xml
    // keeps it in "proc_time" for whoever reads it.
    qint64 last_processed_time() const { return last_processed_.load(); }

    static constexpr int max_lines = 10000;

Q_SIGNALS:
    void end_of_log();
    void printline(QString text);

protected:
    void run() override;

private:
    struct candidate {
        QFileInfo info;
        import_need need = import_need::nothing;
        QByteArray head;
    };

    void print(const QString& line);
    QString refusal(const QFileInfo& entry, const QString& filter) const;
    void report_once(const QFileInfo& entry, const QString& why);
    void take_over_earlier_imports(const QFileInfoList& entries, const QString& filter);
    void import_file(const candidate& file);
    int record_last_column(QFile& file) const;
    void save_journal();
    bool keep_going() const;

    record_sink& records_;
    core_clock& clock_;
    std::atomic<int> enable_flag_{0};
    std::atomic<qint64> last_processed_{0};
    // ---- the worker's, once it runs ----
    settings_store settings_;
    import_journal journal_;
    bool journal_found_ = false; // importjournal.xml was there when the worker was made
    bool journal_failing_ = false;
    QSet<QString> reported_; // files that will not be imported, and why, said once

    friend struct import_test_access;
};
