// The process-wide registry of ripped rippers and the host observers that
// are offered each of them when the ripped signals are gone through.
#pragma once

#include "runtime/export.h"

class net;
class ripper;
class IRipperObserver;

// Appends the ripper to the ripped list (duplicates are kept).
LINTARA_API void AddToRipped(ripper* r);
// Takes the first entry that is this ripper out and returns it; null if absent.
LINTARA_API ripper* RemoveFromRipped(ripper* r);
// Takes the first ripper whose ripped net is n out and returns it; null if none.
LINTARA_API ripper* RemoveFromRipped(net* n);
// The first listed ripper ripping n loses its ripped net (and stays listed).
LINTARA_API ripper* ClearRipperNet(net* n);
// Appends the observer unless listed; true.
LINTARA_API bool AddRipperObserver(IRipperObserver* observer);
// True when the observer was listed (and is now removed).
LINTARA_API bool RemoveRipperObserver(IRipperObserver* observer);
// Empties the ripped list.
LINTARA_API void InitRipperOps();
// Offers each listed ripper to the observers in order until one handles it,
// then empties the list; true.
LINTARA_API bool GoThroughRippedSignals();
