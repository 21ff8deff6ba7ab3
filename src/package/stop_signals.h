// The signals that stop an install from outside: SIGINT (Ctrl-C), SIGTERM and SIGHUP.
// While a `StopSignals` lives they only mark the install as stopped and go on to a
// running git, so that the install can remove its unfinished folder before the
// process ends by the same signal, as it would have at once without the guard.
#pragma once

#include <signal.h>

#include <array>

#include "platform/child_process.h"

namespace kestrin {

class StopSignals {
public:
    // Catches those of the signals that are not ignored (an install started in the
    // background or under nohup keeps them ignored).
    StopSignals();
    // Puts the earlier handling back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether one of the signals came since the guard was made.
    static bool received();
    // Where a child started under the guard is run, so that the signals reach it.
    static SignalRelay& relay();
    // When one of the signals came, ends the process by it; otherwise returns.
    static void end_if_received();

private:
    static constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

    SignalRelay relay_;
    std::array<struct sigaction, kSignals.size()> earlier_{};
    std::array<bool, kSignals.size()> caught_{};
};

}  // namespace kestrin
