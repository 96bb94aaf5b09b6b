#pragma once

#include "logged_record.h"

#include <functional>

// Called after a record has been handed to the log file, on the thread that wrote it, with the
// log writers serialised (records arrive in log order). Must return quickly.
using record_listener = std::function<void(const logged_record&)>;
