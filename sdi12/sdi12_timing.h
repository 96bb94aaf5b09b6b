#pragma once

// The SDI-12 line's timing: the figures of the standard that the link and the transaction
// engine time their commands and replies by. What the recorder adds for the links in between
// (converters, networks) is kept where it is used.

// 1200 baud, 7 data bits, even parity, 1 stop bit: a character takes 8.33 ms on the wire.
constexpr double sdi12_char_ms = 8.33;

// A break is at least 12 ms of spacing (a sensor ignores one shorter than 6.5 ms); the
// recorder sends 12 ms.
constexpr int sdi12_break_ms = 12;
// After the break at least 8.33 ms of marking come before the first character of a command;
// the recorder waits 12 ms, which a converter needs before its "%" marker as well.
constexpr int sdi12_marking_ms = 12;

// The sensor's first start bit comes within 15 ms of the end of the command.
constexpr int sdi12_reply_start_ms = 15;
// The longest reply takes 810 ms: aD0! after aC!, 75 value characters and a CRC.
constexpr int sdi12_longest_reply_ms = 810;
// A service request "a<CR><LF>" is three characters: 25 ms on the wire.
constexpr int sdi12_service_request_ms = 25;
