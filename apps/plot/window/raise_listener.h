#pragma once

#include <QObject>

class QLocalServer;

// The running viewer of a chart listens on a local socket named for its chart number (see
// plot_socket_name). The recorder, finding the chart's lock held, connects and sends "raise";
// the viewer brings its window to the front and answers "raised".
class raise_listener : public QObject {
    Q_OBJECT
public:
    explicit raise_listener(QObject* parent = nullptr);

    // Only the holder of the chart's lock listens: holding it proves that no other live viewer
    // owns the name, so a socket left by a crashed viewer may be removed.
    bool listen(int chart);
    QString name() const;

Q_SIGNALS:
    void raise_requested();

private:
    QLocalServer* server_;
    void serve();
};
