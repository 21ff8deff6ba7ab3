#include "platform/interrupt.h"

#include <signal.h>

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

}  // namespace kestrin
