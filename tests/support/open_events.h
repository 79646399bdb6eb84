#pragma once
// The opens of a watched file that inotify has reported (IN_OPEN): how a test sees that a call
// opened something, even a FIFO or a device whose open leaves no other trace.

#include <sys/inotify.h>
#include <unistd.h>

namespace quorvel {

namespace quorvel_test_support {

// The IN_OPEN events waiting on the non-blocking inotify descriptor `inotify`, read off it.
inline int TakeOpenEvents(int inotify) {
    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(inotify, buffer, sizeof buffer);
        if (got <= 0) {
            return opens;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace quorvel_test_support

}  // namespace quorvel
