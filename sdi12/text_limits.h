#pragma once

#include <QByteArray>
#include <QString>

// The UTF-8 bytes of text, cut to at most max_bytes without splitting a character.
QByteArray utf8_limited(const QString& text, int max_bytes);
