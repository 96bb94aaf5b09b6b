// make_synthetic_log: writes a log in the recorder's format, for trying the viewer on big logs.
//
//   make_synthetic_log FILE ROWS [VALUE_COLUMNS] [--step-back-at RECORD]
//
// One row a minute from 1 Jan 2022 00:00; with --step-back-at the clock goes back an hour at
// that record. A 2 GB log: 4800000 rows of 40 value columns.

#include "synthetic_log.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    synthetic_log writer;
    const int step = args.indexOf(QStringLiteral("--step-back-at"));
    if (step >= 0 && step + 1 < args.size()) {
        writer.step_back_at = args.at(step + 1).toInt();
        args.erase(args.begin() + step, args.begin() + step + 2);
    }
    bool rows_ok = false;
    const int rows = args.value(1).toInt(&rows_ok);
    bool columns_ok = true;
    if (args.size() > 2)
        writer.value_columns = args.at(2).toInt(&columns_ok);
    if (args.size() < 2 || args.size() > 3 || !rows_ok || rows < 0 || !columns_ok ||
        writer.value_columns < 0 || writer.value_columns > 240) {
        std::fprintf(
            stderr,
            "usage: make_synthetic_log FILE ROWS [VALUE_COLUMNS] [--step-back-at RECORD]\n");
        return 2;
    }
    writer.start = QDateTime(QDate(2022, 1, 1), QTime(0, 0));
    if (!writer.write(args.at(0), rows)) {
        std::fprintf(stderr, "can not write %s\n", qPrintable(args.at(0)));
        return 1;
    }
    return 0;
}
