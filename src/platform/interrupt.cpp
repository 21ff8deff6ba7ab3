#include "platform/interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace kestrin {
namespace {

void on_interrupt(int) { interrupt_detail::raised.store(true, std::memory_order_relaxed); }

}  // namespace

void catch_interrupts() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a read waiting at the prompt returns
    sigaction(SIGINT, &action, nullptr);
}

void raise_by_default(int signal) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void end_by_signal(int signal) {
    raise_by_default(signal);
    _exit(128 + signal);  // not reached for a signal whose default action ends the process
}

}  // namespace kestrin
