// Small races and their mended forms, run by tst_race_detection under ThreadSanitizer to show
// that the suppression file hides Qt's own machinery only, never a race in code of ours.
//   race_probe <case>   exits 0; the sanitizer's report (or its silence) is the result

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

constexpr int rounds = 2000;
constexpr int buffer_bytes = 256;

// One thread writes the bytes of a buffer in place while another copies it, with nothing
// between them: the copy (a memcpy inside QtCore) reads what the writer writes.
void write_while_copying() {
    QByteArray buffer(buffer_bytes, 'a');
    std::thread writer([&buffer] {
        char* bytes = buffer.data();
        for (int i = 0; i < rounds; ++i)
            bytes[i % buffer_bytes] = char('a' + i % 26);
    });
    qint64 sum = 0;
    std::thread copier([&buffer, &sum] {
        for (int i = 0; i < rounds; ++i)
            sum += QByteArray(buffer.constData(), buffer.size()).at(i % buffer_bytes);
    });
    writer.join();
    copier.join();
    std::printf("%lld\n", sum);
}

// A copy taken under the lock and read after it, while the owner writes the original in place
// under the same lock. A plain copy shares the buffer: once the reader lets its copy go, the
// owner sees the buffer unshared and writes into what the reader read, with no order between
// the two (the share count is tested without one). A deep copy owns its bytes.
void copy_under_lock(bool deep) {
    std::mutex mutex;
    QByteArray buffer(buffer_bytes, 'a');
    std::atomic<int> released{0};
    qint64 sum = 0;
    std::thread reader([&] {
        QByteArray copy;
        {
            std::lock_guard<std::mutex> lock(mutex);
            copy = deep ? QByteArray(buffer.constData(), buffer.size()) : buffer;
        }
        for (char c : qAsConst(copy))
            sum += c;
        copy = QByteArray();
        // Says "done" without ordering anything, as the share count does.
        released.store(1, std::memory_order_relaxed);
    });
    std::thread owner([&] {
        while (released.load(std::memory_order_relaxed) == 0)
            std::this_thread::yield();
        std::lock_guard<std::mutex> lock(mutex);
        // Every byte: the sanitizer keeps only the last few accesses to each 8 bytes, so a
        // single byte may no longer have the reader's read on record.
        char* bytes = buffer.data();
        for (int i = 0; i < buffer_bytes; ++i)
            bytes[i] = 'b';
    });
    reader.join();
    owner.join();
    std::printf("%lld\n", sum);
}

class text_source : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void text(QString line, QByteArray bytes);
};

// A worker thread hands texts it has just built to the main thread through a queued signal,
// as the workers' console lines travel. Qt's event queue orders the two; nothing to report.
int queued_texts(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    text_source source;
    int received = 0;
    qint64 sum = 0;
    QObject::connect(
        &source, &text_source::text, &app,
        [&](const QString& line, const QByteArray& bytes) {
            sum += line.size() + bytes.at(0);
            if (++received == rounds)
                app.quit();
        },
        Qt::QueuedConnection);
    std::thread worker([&source] {
        for (int i = 0; i < rounds; ++i) {
            QByteArray bytes(buffer_bytes, 'a');
            bytes[0] = char('a' + i % 26);
            Q_EMIT source.text(QStringLiteral("line %1").arg(i), bytes);
        }
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    worker.join();
    std::printf("%d %lld\n", received, sum);
    return received == rounds ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const QByteArray which = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (which == "write-while-copying")
        write_while_copying();
    else if (which == "shared-copy-under-lock")
        copy_under_lock(false);
    else if (which == "unshared-copy-under-lock")
        copy_under_lock(true);
    else if (which == "queued-texts")
        return queued_texts(argc, argv);
    else {
        std::fprintf(stderr, "race_probe: unknown case \"%s\"\n", which.constData());
        return 2;
    }
    return 0;
}

#include "race_probe.moc"
