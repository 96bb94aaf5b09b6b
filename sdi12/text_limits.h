#pragma once

#include <QByteArray>
#include <QString>

// The UTF-8 bytes of text, cut to at most max_bytes without splitting a character.
QByteArray utf8_limited(const QString& text, int max_bytes);

// Text from outside (a setting, a file, a reply) as a console line quotes it: at most max_chars
// characters, a longer text cut there with "..." and its full length, so that a setting of
// megabytes does not fill the console with every line that names it.
constexpr int quoted_text_chars = 200;
QString quoted_text(const QString& text, int max_chars = quoted_text_chars);
