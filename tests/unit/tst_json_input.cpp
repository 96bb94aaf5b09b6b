// JSON from outside (broker messages, outbox lines): what is taken as an object, and record
// numbers that a double can't carry. The fixtures are inputs the fuzzers found: a key twice made
// Qt's parser lose memory at every message, a number beyond 2^53 made the conversion undefined.

#include "json_input.h"
#include "record_message.h"

#include <QFile>
#include <QJsonArray>
#include <QtTest>

namespace {

// Reads a file from the fuzz fixture folder in the source tree. If the file cannot be opened, it
// returns a short text that is not JSON.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(ORVA_SOURCE_DIR "/tests/fixtures/fuzz/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing fixture");
}

} // namespace

class tst_json_input : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void objects_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a record message")
            << QByteArray("{\"station\":\"dam-07\",\"seq\":4,\"columns\":[{\"col\":\"D\",\"name\":"
                          "\"Level\"},{\"col\":\"E\",\"name\":\"Temp\"}]}")
            << true;
        QTest::newRow("quotes, braces and escapes in values")
            << QByteArray("{\"line\":\"a \\\"{\\\"line\\\":1,\\\"line\\\":[2]}\\\" \\u00e9\","
                          "\"name\":\"x\\\\\"}")
            << true;
        QTest::newRow("one key in two objects")
            << QByteArray("{\"a\":{\"a\":1},\"b\":{\"a\":2}}") << true;
        QTest::newRow("a key twice (fuzzer)") << fixture("office_ack_key_twice.json") << false;
        QTest::newRow("a key twice in a nested object")
            << QByteArray("{\"columns\":[{\"col\":\"D\",\"col\":[1]}]}") << false;
        QTest::newRow("a key spelt with an escape")
            << QByteArray("{\"held\":[1],\"h\\u0065ld\":2}") << false;
        QTest::newRow("a key that is not ASCII")
            << QByteArray("{\"\xff\":[1],\"\xfe\":2}") << false;
        QTest::newRow("deeper than the parser takes")
            << QByteArray("{\"a\":") + QByteArray(1100, '[') + QByteArray(1100, ']') + "}" << false;
        QTest::newRow("no object") << QByteArray("[1,2]") << false;
        QTest::newRow("cut short") << QByteArray("{\"station\":\"dam") << false;
    }
    void objects() {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        QJsonObject object;
        QCOMPARE(read_json_object(text, &object), taken);
    }

    // json_record_number truncates a non-negative number up to 2^53 toward zero, so 4.75 gives 4.
    // It returns -1 for the next double above 2^53, for 1e300, for negatives, for strings and for
    // null.
    void record_numbers_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("number");
        QTest::newRow("whole") << QJsonValue(4.0) << qint64(4);
        QTest::newRow("a fraction is cut") << QJsonValue(4.75) << qint64(4);
        QTest::newRow("2^53") << QJsonValue(9007199254740992.0) << qint64(9007199254740992);
        QTest::newRow("beyond 2^53") << QJsonValue(9007199254740994.0) << qint64(-1);
        QTest::newRow("1e300") << QJsonValue(1e300) << qint64(-1);
        QTest::newRow("negative") << QJsonValue(-3.0) << qint64(-1);
        QTest::newRow("text") << QJsonValue(QStringLiteral("4")) << qint64(-1);
        QTest::newRow("none") << QJsonValue() << qint64(-1);
    }
    void record_numbers() {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, number);
        QCOMPARE(json_record_number(value), number);
    }

    // The fuzzer's acknowledgement: the numbers a station can use are kept, the rest dropped.
    void acknowledgements_keep_the_numbers_they_can() {
        office_ack ack;
        // Of the held numbers in the fixture, only 5 and 6 remain after reading. A seq of 1e300
        // rejects the whole acknowledgement, and so does a repeated key.
        QVERIFY(read_office_ack(fixture("office_ack_held_beyond_range.json"), &ack));
        QCOMPARE(ack.held, (QVector<qint64>{5, 6}));
        QVERIFY(!read_office_ack("{\"station\":\"dam-07\",\"seq\":1e300}", &ack));
        QVERIFY(!read_office_ack(fixture("office_ack_key_twice.json"), &ack));
    }
};

QTEST_GUILESS_MAIN(tst_json_input)
#include "tst_json_input.moc"
