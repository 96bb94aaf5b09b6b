/*
 * Framing keeps its state between feed calls, so a command split across reads is joined. A "%"
 * restarts the command, a "!" ends it, and an overlong command is skipped up to its "!".
 */
#include "command_framer.h"

namespace {

// The longest standard command is about 10 characters; extended writes carry a value.
constexpr int max_command_length = 80;

} // namespace

QList<QByteArray> command_framer::feed(const QByteArray& bytes) {
    QList<QByteArray> commands;
    for (char c : bytes) {
        if (c == '%') {
            marked_ = true;
            discarding_ = false;
            partial_.clear();
            continue;
        }
        if ((marker_required_ && !marked_) || c < 0x20 || c > 0x7E)
            continue;
        if (discarding_) {
            // The "!" that ends a discarded command also clears the marker, so with the marker
            // required the next command needs a fresh "%".
            if (c == '!')
                discarding_ = marked_ = false;
            continue;
        }
        partial_.append(c);
        if (c == '!') {
            commands.append(partial_);
            partial_.clear();
            marked_ = false;
        } else if (partial_.size() > max_command_length) {
            partial_.clear();
            discarding_ = true;
        }
    }
    return commands;
}
