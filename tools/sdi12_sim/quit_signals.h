#pragma once

// SIGTERM, SIGINT and SIGHUP end the event loop, so that everything is closed in order (the
// pseudo-terminal's link removed). Nothing happens where POSIX signals don't exist.
void quit_on_termination_signals();
