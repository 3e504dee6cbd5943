// Starting a timed run from a cold heap, as a program of its own starts.
#pragma once

#include <malloc.h>
#include <sys/resource.h>

namespace bench {

// The free memory of the heap goes back to the system, so that what is timed
// next grows its heap page by page: without it a run would reuse the pages
// the runs before it made (on a virtual machine a new page can cost more than
// 10 microseconds), and a benchmark of one iteration would pay what one of
// many iterations does not.
inline void GiveHeapBack() { malloc_trim(0); }

// The pages this process has touched for the first time so far (minor faults):
// the difference over a run tells how much new memory it grew into.
inline double MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_minflt);
}

}  // namespace bench
