// The SDI12 V1.4 Documentation dialog against a core driven by hand, with the test playing the
// sensor at the far end of a real TCP link: the ten metadata requests, how a reply fills its
// row, and "Update" into the variable table.

#include "ident_v14_dialog.h"
#include "message_box_answers.h"
#include "sensor_bus.h"
#include "variable_table.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

namespace {

// The device index and the sensor's address are both 3. Every command string in this file
// therefore starts with "3".
constexpr int device = 3; // address "3"

// A scripted sensor bus, the dialog on its core, and the device's start column set before any
// request is made. Each of the ten metadata commands first gets the bare address as its reply.
// Tests then give their own replies, or silence, for the commands they care about.
struct ident_fixture {
    sensor_bus bus;
    ident_v14_dialog dialog{bus.core()};
    QTableWidget* table = dialog.tableWidget;

    explicit ident_fixture(int start_col = 3) {
        bus.core().devices.with(
            [&](sdi12_core::device_model& d) { d.list[device].start_col = start_col; });
        // Parameters without metadata get the address alone, as sensors answer.
        for (int n = 1; n <= 10; ++n)
            bus.answer(QStringLiteral("3IM_%1!").arg(n, 3, 10, QLatin1Char('0')).toLatin1(), "3");
    }
    // Opens the dialog on device 3, then lets the bus answer until the core's identification list
    // is done. The bus's result says whether that finished.
    bool identify() {
        dialog.open_device(device);
        return bus.serve_list(sdi12_core::mode_ident_list);
    }
    // The text of a cell, or "-" when the row has no such cell.
    QString cell(int row, int column) const {
        const QTableWidgetItem* item = table->item(row, column);
        return item ? item->text() : QStringLiteral("-");
    }
    var_itm column(int c) {
        return bus.core().variables().with([c](const QVector<var_itm>& t) { return t.at(c); });
    }
    // Returns a copy of device 3's request list from the core's device model.
    QVector<sdi12ident_itm> requests() {
        return bus.core().devices.with([](const sdi12_core::device_model& d) {
            return unshared(d.list.at(device).ident_list);
        });
    }
};

} // namespace

class tst_ident_v14_dialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // All ten commands are answered by default, so each request ends with status 2. Silence gives
    // status 1, as the row test shows. The bus heard exactly the ten commands in order and nothing
    // more. Row 10 of the 11 table rows has no command item.
    void asks_for_parameters_1_to_10() {
        ident_fixture f;
        QVERIFY(f.identify());
        QStringList expected;
        QList<QByteArray> heard;
        for (int n = 1; n <= 10; ++n) {
            expected << QStringLiteral("3IM_%1!").arg(n, 3, 10, QLatin1Char('0'));
            heard << expected.last().toLatin1();
        }
        QCOMPARE(expected.first(), QStringLiteral("3IM_001!"));
        QCOMPARE(expected.last(), QStringLiteral("3IM_010!"));
        QStringList commands;
        for (const sdi12ident_itm& item : f.requests()) {
            commands << item.command;
            QCOMPARE(item.status, 2);
        }
        QCOMPARE(commands, expected);
        QCOMPARE(f.bus.heard, heard);
        QCOMPARE(f.table->rowCount(), 11);
        QCOMPARE(f.table->columnCount(), 6);
        QCOMPARE(f.cell(9, ident_v14_dialog::cmd_column), QStringLiteral("3IM_010!"));
        QCOMPARE(f.cell(9, ident_v14_dialog::response_column), QStringLiteral("3"));
        QCOMPARE(f.cell(10, ident_v14_dialog::cmd_column), QStringLiteral("-"));
    }

    // Rows of the first request's reply and the six cells it should fill. After the address, the
    // comma fields are identifier, units and description. Blanks and the closing ";" are trimmed
    // from the parsed cells, and fields past the fourth are ignored. A blank identifier, or fewer
    // than three parts, proposes nothing.
    void a_reply_fills_its_row_data() {
        QTest::addColumn<QByteArray>("reply");  // empty: the sensor stays silent
        QTest::addColumn<QStringList>("cells"); // Cmd, Response, col, Variable, Name, Units
        // The ";" closes the field list: the response shows it, the names and units don't.
        QTest::newRow("identifier, units, description")
            << QByteArray("3,TEMP,degC,water temperature;")
            << QStringList{
                   "3IM_001!", "3,TEMP,degC,water temperature;", "D", "TEMP", "water temperature",
                   "degC"};
        QTest::newRow("no description")
            << QByteArray("3,TEMP,degC;")
            << QStringList{"3IM_001!", "3,TEMP,degC;", "D", "TEMP", "-", "degC"};
        QTest::newRow("blanks around the fields")
            << QByteArray("3, TEMP , degC , resonant frequency ; ")
            << QStringList{"3IM_001!",
                           "3, TEMP , degC , resonant frequency ; ",
                           "D",
                           "TEMP",
                           "resonant frequency",
                           "degC"};
        QTest::newRow("more fields than four") << QByteArray("3,FREQ,Hz,resonant frequency,extra;")
                                               << QStringList{"3IM_001!",
                                                              "3,FREQ,Hz,resonant frequency,extra;",
                                                              "D",
                                                              "FREQ",
                                                              "resonant frequency",
                                                              "Hz"};
        QTest::newRow("blank identifier: no proposal")
            << QByteArray("3, ,degC;") << QStringList{"3IM_001!", "3, ,degC;", "-", "-", "-", "-"};
        QTest::newRow("two parts: no proposal")
            << QByteArray("3,TEMP") << QStringList{"3IM_001!", "3,TEMP", "-", "-", "-", "-"};
        QTest::newRow("address alone")
            << QByteArray("3") << QStringList{"3IM_001!", "3", "-", "-", "-", "-"};
        // A silent sensor leaves only the command cell, and "-" marks every other missing item.
        QTest::newRow("no answer: the command only")
            << QByteArray() << QStringList{"3IM_001!", "-", "-", "-", "-", "-"};
    }
    // An empty reply in the data means silence on the bus. The expected request status follows
    // from it: 1 when silent, 2 when answered.
    void a_reply_fills_its_row() {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, cells);
        ident_fixture f;
        if (reply.isEmpty())
            f.bus.silence("3IM_001!");
        else
            f.bus.answer("3IM_001!", reply);
        QVERIFY(f.identify());
        QStringList shown;
        for (int c = 0; c < 6; ++c)
            shown << f.cell(0, c);
        QCOMPARE(shown, cells);
        QCOMPARE(f.requests().at(0).status, reply.isEmpty() ? 1 : 2);
    }

    // A column is proposed as start column plus row index, not as the next free column. With start
    // 3 the rows give 3, 4 and 6, that is D, E and G. With start 24 they give 24, 25 and 27, that
    // is Y, Z and AB. Silent row 2 gets none.
    void columns_are_proposed_from_the_start_column_data() {
        QTest::addColumn<int>("start_col");
        QTest::addColumn<QStringList>("cols"); // rows 0 to 3
        QTest::newRow("first column D") << 3 << QStringList{"D", "E", "-", "G"};
        QTest::newRow("first column Y") << 24 << QStringList{"Y", "Z", "-", "AB"};
    }
    void columns_are_proposed_from_the_start_column() {
        QFETCH(int, start_col);
        QFETCH(QStringList, cols);
        ident_fixture f(start_col);
        f.bus.answer("3IM_001!", "3,FREQ,Hz,resonant frequency;");
        f.bus.answer("3IM_002!", "3,TEMP,degC;");
        f.bus.silence("3IM_003!");
        f.bus.answer("3IM_004!", "3,PRES,kPa,pore water pressure;");
        QVERIFY(f.identify());
        QStringList shown;
        for (int row = 0; row < 4; ++row)
            shown << f.cell(row, ident_v14_dialog::col_column);
        QCOMPARE(shown, cols);
    }

    // Columns 3 to 6 start out with their own titles, names and units. The user then renames row
    // 0, points row 2 at IV and row 3 at "4". Neither of those two names a usable column, so only
    // D and E are touched.
    void update_writes_the_proposed_columns() {
        ident_fixture f;
        f.bus.core().variables().with([](QVector<var_itm>& t) {
            for (int c = 3; c <= 6; ++c) {
                t[c].title = QStringLiteral("title%1").arg(c);
                t[c].name = QStringLiteral("name%1").arg(c);
                t[c].units = QStringLiteral("units%1").arg(c);
            }
        });
        const var_itm record_number = f.column(0);
        f.bus.answer("3IM_001!", "3,TEMP,degC,water temperature;");
        f.bus.answer("3IM_002!", "3,RH,%;"); // no name: the column keeps its own
        f.bus.answer("3IM_003!", "3,PATM,hPa,air pressure;");
        f.bus.answer("3IM_004!", "3,VBAT,V,battery voltage;");
        QVERIFY(f.identify());
        QSignalSpy updated(&f.dialog, &ident_v14_dialog::varlist_updated);
        // The user's edits before "Update": a better name, a column outside the table (IV is
        // column 255), a number where letters belong (no column: it must not become column A).
        f.table->item(0, ident_v14_dialog::name_column)->setText(QStringLiteral("Water T"));
        f.table->item(2, ident_v14_dialog::col_column)->setText(QStringLiteral("IV"));
        f.table->item(3, ident_v14_dialog::col_column)->setText(QStringLiteral("4"));
        {
            // Names and units the user has are not replaced unasked; Cancel keeps them all.
            message_box_answers boxes({QMessageBox::Cancel});
            f.dialog.pushButton->click();
            QCOMPARE(boxes.answered(), 1);
            QVERIFY2(boxes.texts.first().startsWith(QLatin1String("Replace the names of D, E?")),
                     qPrintable(boxes.texts.first()));
        }
        QVERIFY(f.dialog.isVisible());
        QCOMPARE(updated.count(), 0);
        QCOMPARE(f.column(3).name, QStringLiteral("name3"));
        QCOMPARE(f.column(4).units, QStringLiteral("units4"));
        {
            message_box_answers boxes({QMessageBox::Yes});
            f.dialog.pushButton->click();
            QCOMPARE(boxes.answered(), 1);
        }

        // After Yes, column D takes the user's name and the reply's title and units. E takes RH
        // and "%" but keeps name4, because the reply had no name. Columns 5 and 6 stay as they
        // were.
        QCOMPARE(f.column(3).title, QStringLiteral("TEMP"));
        QCOMPARE(f.column(3).name, QStringLiteral("Water T"));
        QCOMPARE(f.column(3).units, QStringLiteral("degC"));
        QCOMPARE(f.column(4).title, QStringLiteral("RH"));
        QCOMPARE(f.column(4).name, QStringLiteral("name4"));
        QCOMPARE(f.column(4).units, QStringLiteral("%"));
        for (int c : {5, 6}) {
            QCOMPARE(f.column(c).title, QStringLiteral("title%1").arg(c));
            QCOMPARE(f.column(c).name, QStringLiteral("name%1").arg(c));
            QCOMPARE(f.column(c).units, QStringLiteral("units%1").arg(c));
        }
        // Column 0 is unchanged, which shows that "4" did not become column A.
        QCOMPARE(f.column(0).title, record_number.title);
        QCOMPARE(f.column(0).name, record_number.name);
        // The update signal is emitted once, carrying the device index, and the dialog closes.
        QCOMPARE(updated.count(), 1);
        QCOMPARE(updated.at(0).at(0).toInt(), device);
        QVERIFY(!f.dialog.isVisible());
    }

    // Cancel closes the dialog without touching the variable table or emitting the update signal.
    void cancel_leaves_the_variable_table() {
        ident_fixture f;
        f.bus.answer("3IM_001!", "3,TEMP,degC,water temperature;");
        QVERIFY(f.identify());
        QSignalSpy updated(&f.dialog, &ident_v14_dialog::varlist_updated);
        const var_itm before = f.column(3);
        f.dialog.buttonBox->button(QDialogButtonBox::Cancel)->click();
        QVERIFY(!f.dialog.isVisible());
        QCOMPARE(f.column(3).title, before.title);
        QCOMPARE(f.column(3).name, before.name);
        QCOMPARE(updated.count(), 0);
    }

    // Replies are served only until row 0 has its name. The user then edits row 0 while the other
    // requests are still pending. Later replies must fill only their own rows. Update writes
    // column F (index 5) with the user's name and the reply's units Hz.
    void a_reply_leaves_the_other_rows_alone() {
        ident_fixture f;
        f.bus.answer("3IM_001!", "3,FREQ,Hz,resonant frequency;");
        f.bus.answer("3IM_002!", "3,TEMP,degC,temperature;");
        f.dialog.open_device(device);
        QVERIFY(f.bus.serve_until(
            [&] { return f.cell(0, ident_v14_dialog::name_column) == "resonant frequency"; }));
        // The user types while the sensor is still answering.
        f.table->item(0, ident_v14_dialog::name_column)->setText(QStringLiteral("Frequency"));
        f.table->item(0, ident_v14_dialog::col_column)->setText(QStringLiteral("F"));
        QVERIFY(f.bus.serve_list(sdi12_core::mode_ident_list));
        QCOMPARE(f.cell(0, ident_v14_dialog::name_column), QStringLiteral("Frequency"));
        QCOMPARE(f.cell(0, ident_v14_dialog::col_column), QStringLiteral("F"));
        QCOMPARE(f.cell(1, ident_v14_dialog::name_column), QStringLiteral("temperature"));
        QCOMPARE(f.cell(9, ident_v14_dialog::cmd_column), QStringLiteral("3IM_010!"));
        f.dialog.pushButton->click();
        QCOMPARE(f.column(5).name, QStringLiteral("Frequency"));
        QCOMPARE(f.column(5).units, QStringLiteral("Hz"));
        QCOMPARE(f.column(4).name, QStringLiteral("temperature"));
    }

    // Only parameters the sensor has are listed; a reply too long for its cell is whole in the
    // tooltip.
    void rows_of_parameters_the_sensor_lacks_are_not_listed() {
        // Rows whose reply is the bare address stay hidden, so only rows 0 and 2 are listed. The
        // long reply is cut in its cell but whole in the tooltip.
        ident_fixture f;
        const QByteArray long_reply =
            "3,PRES,kPa,pore water pressure at the tip of the piezometer, temperature compensated;";
        f.bus.answer("3IM_001!", "3,FREQ,Hz,resonant frequency;");
        f.bus.answer("3IM_003!", long_reply);
        QVERIFY(f.identify());
        QList<int> listed;
        for (int row = 0; row < f.table->rowCount(); ++row) {
            if (!f.table->isRowHidden(row))
                listed << row;
        }
        QCOMPARE(listed, (QList<int>{0, 2}));
        const QTableWidgetItem* response = f.table->item(2, ident_v14_dialog::response_column);
        QVERIFY(response);
        QCOMPARE(response->toolTip(), QString::fromLatin1(long_reply));
        QVERIFY(f.table->fontMetrics().horizontalAdvance(response->text()) >
                f.table->columnWidth(ident_v14_dialog::response_column));
        // Filling empty names asks nothing.
        message_box_answers boxes({});
        f.dialog.pushButton->click();
        QCOMPARE(boxes.unexpected, 0);
        QCOMPARE(f.column(3).name, QStringLiteral("resonant frequency"));
    }

    // Letters are read case-blind with blanks trimmed, A = 0 through Z = 25, then AA = 26. AB is
    // 1*26+1 = 27. IU is 9*26+20 = 254, the last accepted. NL would be 14*26+11 = 375, so it names
    // no column, as do digits, empty text and three letters.
    void column_letters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("column"); // -1: names no column
        QTest::newRow("D") << "D" << 3;
        QTest::newRow("lower case") << "d" << 3;
        QTest::newRow("blanks") << " AB " << 27;
        QTest::newRow("last") << "IU" << 254;
        QTest::newRow("number") << "3" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("no such pair") << "NL" << -1;
        QTest::newRow("three letters") << "ABC" << -1;
    }
    void column_letters() {
        QFETCH(QString, text);
        QFETCH(int, column);
        QCOMPARE(ident_v14_dialog::column_of(text), column);
    }

    // Each column's width share is in hundredths of the viewport width less 6. For a viewport 1006
    // wide, u is 10.0, giving 100, 400, 100, 100, 200 and 100. At 1400 the shares are exact. At
    // 665 every header and every cell outside the response column must still fit, and all columns
    // together take no more than their shares.
    void column_widths() {
        ident_fixture f;
        f.bus.answer("3IM_001!", "3,FREQ,Hz,resonant frequency;");
        f.bus.answer("3IM_002!", "3,TEMP,degC,thermistor temperature;");
        QVERIFY(f.identify());
        QCOMPARE(f.dialog.windowTitle(), QStringLiteral("SDI12 V1.4 Documentation"));
        QCOMPARE(f.table->rowHeight(0), 20);
        const int hundredths[6] = {10, 40, 10, 10, 20, 10};
        // Wide enough for every text: the columns have their shares of the width.
        f.dialog.resize(1400, 500);
        double u = (f.table->viewport()->width() - 6) / 100.0;
        for (int c = 0; c < 6; ++c)
            QCOMPARE(f.table->columnWidth(c), int(hundredths[c] * u));
        // At the usual size the command, the identifiers and the names still show whole: the
        // columns with room to spare make way, the raw response first (its parts are all shown
        // beside it).
        f.dialog.resize(665, 375);
        u = (f.table->viewport()->width() - 6) / 100.0;
        int total = 0, shares = 0;
        for (int c = 0; c < 6; ++c) {
            total += f.table->columnWidth(c);
            shares += int(hundredths[c] * u);
            const QString header = f.table->horizontalHeaderItem(c)->text();
            QVERIFY2(f.table->horizontalHeader()->fontMetrics().horizontalAdvance(header) <
                         f.table->columnWidth(c),
                     qPrintable(header));
            // The response column is skipped here: its text may be cut, and its tooltip holds the
            // whole reply.
            for (int row = 0; row < 11 && c != ident_v14_dialog::response_column; ++row) {
                const QTableWidgetItem* item = f.table->item(row, c);
                if (item)
                    QVERIFY2(f.table->fontMetrics().horizontalAdvance(item->text()) <
                                 f.table->columnWidth(c),
                             qPrintable(item->text()));
            }
        }
        QVERIFY(total <= shares);
    }
};

QTEST_MAIN(tst_ident_v14_dialog)
#include "tst_ident_v14_dialog.moc"
