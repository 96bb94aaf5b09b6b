// The collector's network input: messages on <prefix>/<station>/record and .../status as the
// broker hands them over, into the office folder, and the acknowledgements it answers with as
// the station reads them. The input is messages separated by NUL bytes, each a topic, a line
// feed and the payload; a first message "shared" makes a collector that shares the records.
// Then a second collector (a restart) takes the same messages on the same folder.
// Checked: nothing is made outside the office folder, every folder in it has a station's name,
// every CSV line ends in CR LF with no other CR or LF, and each acknowledgement reads back as
// sent.

#include "forward_settings.h"
#include "fuzz_support.h"
#include "message_topic.h"
#include "office_store.h"
#include "record_message.h"

#include <QDirIterator>

namespace {

const QByteArray prefix = "orva";
const QDir::Filters everything =
    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

void check_csv(const QString& path) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    FUZZ_CHECK(text.isEmpty() || text.endsWith("\r\n"));
    FUZZ_CHECK(text.count('\r') == text.count("\r\n") && text.count('\n') == text.count("\r\n"));
}

void check_office(const QString& root, const QString& office) {
    FUZZ_CHECK(QDir(root).entryList(everything) == QStringList{QStringLiteral("office")});
    for (const QFileInfo& station : QDir(office).entryInfoList(everything)) {
        FUZZ_CHECK(station.isDir() && !station.isSymLink());
        FUZZ_CHECK(station_name_problem(station.fileName()).isEmpty());
        QDirIterator files(station.filePath(), everything, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo f(files.next());
            FUZZ_CHECK(!f.isSymLink());
            if (f.suffix() == QLatin1String("csv"))
                check_csv(f.filePath());
        }
    }
}

void check_acks(const std::vector<office_ack>& acks) {
    for (const office_ack& ack : acks) {
        office_ack back;
        FUZZ_CHECK(read_office_ack(office_ack_message(ack), &back));
        FUZZ_CHECK(back.station == ack.station && back.id == ack.id && back.seq == ack.seq &&
                   back.resend == ack.resend && back.refused == ack.refused &&
                   back.held == ack.held);
    }
}

void run_collector(const QString& office, const QList<QByteArray>& messages) {
    office_store store(office, [](const QString&) {});
    store.set_shared(messages.value(0) == "shared");
    qint64 now_ms = 1000;
    int count = 0;
    for (const QByteArray& message : messages) {
        const int cut = message.indexOf('\n');
        const QByteArray topic = message.left(cut);
        const QByteArray payload = cut < 0 ? QByteArray() : message.mid(cut + 1);
        const QString station = topic_station(topic, prefix, "record");
        if (!station.isEmpty())
            store.add(station, payload, now_ms);
        else
            store.status(topic_station(topic, prefix, "status"), payload, now_ms);
        now_ms += 300;
        if (++count % 4 == 0)
            check_acks(store.flush(now_ms));
    }
    check_acks(store.flush(now_ms + 60000));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString root = fuzz_scratch() + QStringLiteral("/run");
    const QString office = root + QStringLiteral("/office");
    fuzz_empty_folder(root);
    QDir().mkpath(office);
    const QList<QByteArray> messages = fuzz_bytes(data, size).split('\0');
    run_collector(office, messages);
    check_office(root, office);
    run_collector(office, messages);
    check_office(root, office);
    return 0;
}
