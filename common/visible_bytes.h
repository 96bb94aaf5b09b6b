#pragma once

#include <QByteArray>
#include <QString>

// Bytes as a readable line, for traces: CR, LF and other non-printing bytes escaped.
QString visible_bytes(const QByteArray& bytes);
