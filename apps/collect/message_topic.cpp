/*
 * Example with prefix "orva" and leaf "status": "orva/north/status" gives "north", and
 * "orva/a/b/status" gives an empty text.
 */
#include "message_topic.h"

QString topic_station(const QByteArray& topic, const QByteArray& prefix, const char* leaf) {
    const QByteArray tail = '/' + QByteArray(leaf);
    if (!topic.startsWith(prefix + '/') || !topic.endsWith(tail))
        return QString();
    const QByteArray middle =
        topic.mid(prefix.size() + 1, topic.size() - prefix.size() - 1 - tail.size());
    return middle.contains('/') ? QString() : QString::fromUtf8(middle);
}
