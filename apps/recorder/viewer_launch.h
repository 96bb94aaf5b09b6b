#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <array>
#include <memory>

class QProcess;

// Starts the chart viewer orva_plot for a chart number, or brings the running one to the front.
// The running viewer of chart n holds the lock <base>/plotlock<n>: when the lock can be taken no
// viewer runs and one is started with the single argument "p=<n>"; otherwise the viewer is asked
// through its local socket (plot_socket_name) to restore and raise its window. Viewers are
// independent programs: closing the recorder leaves them running. GUI thread only.
class viewer_launch : public QObject {
    Q_OBJECT
public:
    // already_starting: a viewer started for this chart moments ago has not taken its lock yet.
    enum outcome { started, raise_asked, already_starting, not_started };
    static constexpr int table_size = 10; // chart numbers 0 to 9; the recorder uses 1 to 4

    explicit viewer_launch(QObject* parent = nullptr);
    ~viewer_launch() override;

    outcome launch(int n);

    // orva_plot beside the running program, else <base>/bin/orva_plot.
    static QString viewer_program();
    // The process id of the viewer this launcher last started for chart n; 0 when none.
    qint64 process_id(int n) const;

Q_SIGNALS:
    // Text for the console: a viewer that could not be started or reached.
    void printline(QString text);
    // The viewer of chart n answered that its window is now in front.
    void raised(int n);

private:
    struct entry {
        qint64 pid = 0;
        std::unique_ptr<QProcess> process;
        QElapsedTimer since_start;
    };
    std::array<entry, table_size> table_;

    outcome start_viewer(int n);
    void ask_to_raise(int n);
};
