// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a run is in progress, shared by the worker and the threads that may stop it.
#pragma once

#include <atomic>
#include <cstdint>

namespace pelkano {

enum class RunPhase : int32_t {
    kStopRequested = -1,  // the worker stops at its next check
    kIdle = 0,
    kRunning = 1,
};

// Read and written whole, without a lock. Starts idle.
using RunState = std::atomic<RunPhase>;
static_assert(RunState::is_always_lock_free, "a signal handler stores into it");

}  // namespace pelkano
