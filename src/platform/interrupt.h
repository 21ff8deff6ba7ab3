// Signals. Ctrl-C in the interactive shell: the handler only raises a flag; the
// interpreter looks at it at loop back-edges and calls, and the line reader at the
// prompt, so a running line stops and the shell goes on. Scripts from a file or -c
// keep the default action and end with the signal.
#pragma once

#include <atomic>

namespace kestrin {

namespace interrupt_detail {
inline std::atomic<bool> raised{false};
}

// Installs the SIGINT handler (without restarting interrupted reads).
void catch_interrupts();

inline bool interrupt_raised() { return interrupt_detail::raised.load(std::memory_order_relaxed); }
inline void clear_interrupt() { interrupt_detail::raised.store(false, std::memory_order_relaxed); }

// Raises `signal` on this thread with its default action in force and the signal
// unblocked, for a handler that caught it to tidy up first: returns only if the process
// goes on (a stop, once the process is continued), leaving the default action and the
// signal unblocked. Async-signal-safe.
void raise_by_default(int signal);

// Ends the process by `signal` with its default action, for a handler that caught it
// to tidy up first: the parent sees death by that signal. Async-signal-safe.
[[noreturn]] void end_by_signal(int signal);

}  // namespace kestrin
