// How the recorder's windows and dialogs look to the user, on a real (offscreen) window: button
// texts whole, a way out of every dialog, LCD windows told apart by their titles.

#include "address_change_dialog.h"
#include "column_picker_dialog.h"
#include "device_setup_dialog.h"
#include "ident_v14_dialog.h"
#include "lcd_window.h"
#include "logging_config_dialog.h"
#include "main_window.h"
#include "main_window_rig.h"
#include "manual_command_dialog.h"
#include "sdi12_core.h"
#include "sensor_settings_dialog.h"
#include <QPushButton>

#include <QAction>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// The button of the dialog's button box that leaves it without doing anything.
QPushButton* way_out(QDialog* dialog) {
    // Within each button box Cancel is taken before Close. The first box that offers either one
    // decides, and boxes with neither are passed over.
    for (auto* box : dialog->findChildren<QDialogButtonBox*>()) {
        if (QPushButton* b = box->button(QDialogButtonBox::Cancel))
            return b;
        if (QPushButton* b = box->button(QDialogButtonBox::Close))
            return b;
    }
    // No box has a Cancel or Close button, so QVERIFY(out) fails that dialog's row.
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class tst_window_look : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void device_buttons_show_their_text_whole() {
        main_window_rig rig;
        // Listing device 1 with an ident makes on_devlist_changed fill table row 1, including the
        // button cells checked below.
        rig.core.devices.with([](sdi12_core::device_model& d) {
            d.list[1].ident = QStringLiteral("114ORVA    TEMP01 1.0SN1001");
            d.list[1].listed = true;
        });
        rig.window->on_devlist_changed();
        QTableWidget* table = rig.window->ui.device_table;
        // Columns 4 to 6 of the device's row must each hold a QPushButton.
        for (int column = 4; column <= 6; ++column) {
            auto* button = qobject_cast<QPushButton*>(table->cellWidget(1, column));
            QVERIFY(button);
            // The text plus 8 pixels of margin must fit the button: text 60 px wide needs a button
            // at least 68 px wide. The column must also be at least as wide as the button, so the
            // table does not cut it off.
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 8 <= button->width(),
                     qPrintable(button->text()));
            QVERIFY(table->columnWidth(column) >= button->width());
        }
    }

    void every_dialog_has_a_way_out_data() {
        QTest::addColumn<QString>("dialog");
        for (const char* name : {"Logging Configuration", "Device Setup",
                                 "Edit Sensor Configuration", "SDI12 V1.4 Documentation",
                                 "Manual Commands", "Change Device Address", "Select Variable"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void every_dialog_has_a_way_out() {
        QFETCH(QString, dialog);
        main_window_rig rig;
        MainWindow& w = *rig.window;
        QDialog* d = nullptr;
        // The dialog is picked by its window title from the main window's dialogs and the first
        // LCD window's select dialog. A title that matches none leaves d null and fails the row.
        for (QDialog* candidate : std::initializer_list<QDialog*>{
                 w.comport_dialog, w.assoc_dialog, w.edit_cfg_dialog, w.ident_dialog,
                 w.manual_dialog, w.address_dialog, w.lcd[0]->select_dialog}) {
            if (candidate->windowTitle() == dialog)
                d = candidate;
        }
        QVERIFY(d);
        // Waiting for exposure first means that !isVisible() afterwards shows the click closed a
        // dialog that was really on screen.
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QPushButton* out = way_out(d);
        QVERIFY(out);
        out->click();
        QVERIFY(!d->isVisible());
    }

    void lcd_windows_are_titled_by_their_panel_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("title");
        QTest::newRow("LCD 1") << "actionLCD_21" << 1 << "View Data - LCD 1";
        QTest::newRow("LCD 4") << "actionLCD_24" << 4 << "View Data - LCD 4";
        // The panel numbers are 1-based, and the View menu's action opens panel 5, whose title
        // carries no number.
        QTest::newRow("the View menu's LCD") << "actionLCD" << 5 << "View Data - LCD";
    }
    void lcd_windows_are_titled_by_their_panel() {
        QFETCH(QString, action);
        QFETCH(int, panel);
        QFETCH(QString, title);
        main_window_rig rig;
        QAction* item = rig.window->findChild<QAction*>(action);
        QVERIFY(item);
        item->trigger();
        // panel - 1 maps the row's 1-based panel to an index into lcd: panel 4 gives lcd[3].
        lcd_window* lcd = rig.window->lcd[panel - 1];
        QVERIFY(lcd->isVisible());
        QCOMPARE(lcd->windowTitle(), title);
    }
};

QTEST_MAIN(tst_window_look)
#include "tst_window_look.moc"
