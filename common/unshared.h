#pragma once

#include <QList>
#include <QVector>

// Copies that share no container buffer with the original. Qt's containers share their data on
// copy and, before writing in place, test whether they are shared without ordering that test
// against another thread's release of its copy. So a copy taken under a lock and read after the
// lock is released must own its buffers when the other thread writes the original in place (the
// worker does: it sets a device's listed flag, an option's value, a column's value).
// Strings need nothing: they are only ever replaced whole, never changed in place.

template <class T> void detach_deep(T&) {}

template <class T> void detach_deep(QVector<T>& v) {
    v.detach();
    for (T& item : v)
        detach_deep(item);
}

template <class T> void detach_deep(QList<T>& l) {
    l.detach();
}

template <class T> T unshared(const T& value) {
    T copy = value;
    detach_deep(copy);
    return copy;
}
