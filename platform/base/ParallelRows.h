// A loop over rows shared among a few pooled worker threads, for the large pixel loops.
#pragma once

#include <cstdint>
#include <functional>

// Calls body(first, last) on disjoint, contiguous ranges that together cover [0, count), and
// returns once every call has returned. With parts <= 1 (or count <= 1) body runs once, on the
// calling thread. The split depends on count and parts alone, so a body whose rows do not depend on
// each other gives the same result for any parts. An exception from body reaches the caller after
// all ranges have finished (the first one, if several throw). The calling thread runs every part
// no worker has taken yet, so workers busy elsewhere delay it no longer than its own share of the
// work. Not to be called from inside body.
void ParallelRows(int32_t count, int32_t parts, const std::function<void(int32_t first, int32_t last)>& body);

// How many parts are worth asking for on this machine: the pool's workers plus the caller, at most 8.
int32_t ParallelRowsMaxParts();
