// Starting a timed run from a cold heap, as a program of its own starts.
#pragma once

#include <malloc.h>

namespace bench {

// The free memory of the heap goes back to the system, so that what is timed
// next grows its heap page by page: without it a run would reuse the pages
// the runs before it made (on a virtual machine a new page can cost more than
// 10 microseconds), and a benchmark of one iteration would pay what one of
// many iterations does not.
inline void GiveHeapBack() { malloc_trim(0); }

}  // namespace bench
