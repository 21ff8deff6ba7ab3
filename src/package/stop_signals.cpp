/*
 * Installs one handler for the stop signals. It records the first signal in a process-wide atomic
 * and passes each signal on to the live guard's relay. The constructor saves each earlier action
 * and the destructor puts it back. The static queries read the same globals, and relay() needs a
 * live guard, because it dereferences a pointer that is set only between construction and
 * destruction.
 */
#include "package/stop_signals.h"

#include <atomic>

#include "platform/interrupt.h"

namespace kestrin {
namespace {

std::atomic<int> received_signal{0};
std::atomic<SignalRelay*> active_relay{nullptr};

void on_stop_signal(int signal) {
    int none = 0;
    // Only the first signal is kept, since the exchange succeeds only from 0. A later SIGHUP after
    // SIGINT leaves SIGINT as the one the process ends by.
    received_signal.compare_exchange_strong(none, signal);
    if (SignalRelay* relay = active_relay.load()) relay->pass_on(signal);
}

}  // namespace

StopSignals::StopSignals() {
    // Cleared so that a mark left by an earlier guard does not count for this one.
    received_signal.store(0);
    active_relay.store(&relay_);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the copy and the wait for git look at the mark themselves
    for (size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &earlier_[i]);
        // A signal ignored on entry stays ignored and is not restored later, because caught_ stays
        // false for it.
        caught_[i] = earlier_[i].sa_handler != SIG_IGN;
        if (caught_[i]) sigaction(kSignals[i], &action, nullptr);
    }
}

StopSignals::~StopSignals() {
    for (size_t i = 0; i < kSignals.size(); ++i)
        if (caught_[i]) sigaction(kSignals[i], &earlier_[i], nullptr);
    // Cleared after the handlers are back, so no handler can reach relay_ once the member goes
    // away.
    active_relay.store(nullptr);
}

bool StopSignals::received() { return received_signal.load() != 0; }

SignalRelay& StopSignals::relay() { return *active_relay.load(); }

void StopSignals::end_if_received() {
    if (int signal = received_signal.load(); signal != 0) end_by_signal(signal);
}

}  // namespace kestrin
