#pragma once

#include <cstdio>
#include <cstring>

// The window programs answer --help (or -h) before they open a window: it works without a
// display, and their manual pages are made from it.
inline bool answered_help(int argc, char** argv, const char* text) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(text, stdout);
            return true;
        }
    return false;
}
