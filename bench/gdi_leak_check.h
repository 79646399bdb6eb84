#pragma once
// A benchmark that leaves a GDI object behind is reported as failed rather than timed: what it
// leaks would grow with every iteration of a real program.

#include <benchmark/benchmark.h>

#include "platform/gdi/diagnostics.h"

namespace bench {

// Runs `body`, then fails the benchmark unless the GDI layer holds what it held before.
template <typename Body>
void WithoutGdiLeaks(benchmark::State& state, Body body) {
    const auto before = gdi::GetLiveObjects();
    body();
    if (!(gdi::GetLiveObjects() == before)) {
        state.SkipWithError("GDI objects left behind");
    }
}

}  // namespace bench
