/*
 * Checks two widgets that carry indices through Qt signals. One is a push button that re-emits its
 * click with the row it was given. The other is an action that delivers its stored indices as one
 * or two int arguments when triggered. Both tests drive real clicks or triggers and read what the
 * signals carried.
 */
#include "zaction.h"
#include "zpushbutton.h"

#include <QSignalSpy>
#include <QtTest>

class tst_index_widgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buttons_of_one_column_tell_their_rows() {
        QList<int> received;
        QObject slot_owner;
        ZPushButton three(QStringLiteral("Setup")), seven(QStringLiteral("Setup"));
        three.row = 3;
        seven.row = 7;
        // Each button's clicked goes to its own re_emit, which must emit bn_clicked with that
        // button's row. Both buttons feed one lambda, so the order in received shows which click
        // arrived first.
        for (ZPushButton* b : {&three, &seven}) {
            QObject::connect(b, &ZPushButton::clicked, b, &ZPushButton::re_emit);
            QObject::connect(b, &ZPushButton::bn_clicked, &slot_owner,
                             [&](int row) { received << row; });
        }
        QTest::mouseClick(&three, Qt::LeftButton);
        QTest::mouseClick(&seven, Qt::LeftButton);
        // The two buttons have the same text, yet they must report different rows: 3, then 7.
        QCOMPARE(received, QList<int>({3, 7}));
    }

    void action_delivers_its_indices() {
        ZAction one(QStringLiteral("entry")), two(QStringLiteral("entry"));
        one.d = 101;
        two.d = 5;
        two.e = 9;
        one.connect_one_index();
        two.connect_two_indices();
        QSignalSpy first(&one, qOverload<int>(&ZAction::triggered));
        QSignalSpy both(&two, qOverload<int, int>(&ZAction::triggered));
        // A spy on the one-index overload of the two-index action checks that connect_two_indices
        // sends only the two-argument signal.
        QSignalSpy unwanted(&two, qOverload<int>(&ZAction::triggered));
        one.trigger();
        two.trigger();
        QCOMPARE(first.count(), 1);
        QCOMPARE(first.at(0).at(0).toInt(), 101);
        QCOMPARE(both.count(), 1);
        QCOMPARE(both.at(0).at(0).toInt(), 5);
        QCOMPARE(both.at(0).at(1).toInt(), 9);
        QCOMPARE(unwanted.count(), 0);
    }
};

QTEST_MAIN(tst_index_widgets)
#include "tst_index_widgets.moc"
