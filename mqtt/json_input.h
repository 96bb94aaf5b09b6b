#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

// JSON that comes from outside: messages from the broker, lines of the outbox file.

// The text as a JSON object; false when it is none, or when a key of any object in it is not
// plain (printable ASCII written without escapes) or occurs twice in its object. Qt 5's parser
// loses the memory of an array or object whose key comes again (80 bytes and more a time), so
// a peer could otherwise grow a program without bound; no message of ours has such keys.
bool read_json_object(const QByteArray& text, QJsonObject* object);

// A record number from a message: a whole number from 0 up to 2^53 (a fraction is cut); -1 for
// anything else (no number, negative, or beyond what a double holds exactly, which converted to
// a qint64 would be undefined).
qint64 json_record_number(const QJsonValue& value);
