// The ripper cursor of a bus: the range of signal numbers its name declares,
// the direction, the current index and the step for placing rippers in turn.
#pragma once

#include <string>

#include "runtime/export.h"

class bus;

class LINTARA_API CRipContext {
 public:
  CRipContext() = default;
  CRipContext(const CRipContext&) = default;
  CRipContext& operator=(const CRipContext&) = default;

  void setBus(bus* b) noexcept { bus_ = b; }
  bus* getBus() const noexcept { return bus_; }
  int getDelta() const noexcept { return delta_; }
  void setDelta(int d) noexcept { delta_ = d; }
  void setIndex(int i) noexcept { index_ = i; }
  int getIndexRaw() const noexcept { return index_; }
  void setAscending(bool a) noexcept { ascending_ = a; }
  bool isAscending() const noexcept { return ascending_; }
  int getStart() const noexcept { return start_; }
  void setStart(int s) noexcept { start_ = s; }
  int getEnd() const noexcept { return end_; }
  void setEnd(int e) noexcept { end_ = e; }
  bool isBusNameAscending() const noexcept { return busNameAscending_; }
  const std::string& getLastBusName() const noexcept { return lastBusName_; }

  // ---- Stepping and analysis (built with the ripper functions) ----
  int getIndex();
  int increaseIndex();
  void analyzeBus();
  static bool getBusRange(const char* name, int* a, int* b);

 private:
  int index_ = 0;
  int delta_ = 1;
  bool ascending_ = true;
  bool busNameAscending_ = true;
  int start_ = 0;
  int end_ = 0;
  bus* bus_ = nullptr;
  std::string lastBusName_;
};
