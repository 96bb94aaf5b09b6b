#pragma once

#include <QAction>

// A menu action that carries two indices (an entry and, when needed, a row) and re-emits its
// trigger with them, so one slot can serve a whole menu built at run time.
class ZAction : public QAction {
    Q_OBJECT
public:
    ZAction(const QString& text, QObject* parent = nullptr)
        : QAction(text, parent) {}

    int d = 0;
    int e = 0;

Q_SIGNALS:
    void triggered(int d);
    void triggered(int d, int e);

private Q_SLOTS:
    void onTriggered() { Q_EMIT triggered(d); }
    void onTriggered2() { Q_EMIT triggered(d, e); }

public:
    // Step 2 of using the action: its own trigger goes to one of the re-emitting slots.
    void connect_one_index() { connect(this, &QAction::triggered, this, &ZAction::onTriggered); }
    void connect_two_indices() { connect(this, &QAction::triggered, this, &ZAction::onTriggered2); }
};
