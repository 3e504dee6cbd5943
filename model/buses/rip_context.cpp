// The ripper cursor of a bus. The index stays within start..end as steps
// wrap around; the range comes from the bus label's bracketed numbers, or
// is the whole member list when the label does not describe the members.
#include "model/buses/rip_context.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "model/buses/bus.h"
#include "model/buses/bus_signals.h"

namespace {

bool IsOpen(char c) { return c == '[' || c == '('; }
bool IsClose(char c) { return c == ']' || c == ')'; }

int SignalCount(const bus* b) { return b != nullptr ? b->NumSignals() : 0; }

}  // namespace

int CRipContext::getIndex() {
  if (index_ < start_) index_ = start_;
  if (index_ > end_) index_ = end_;
  return busNameAscending_ ? index_ - start_ : end_ - index_;
}

int CRipContext::increaseIndex() {
  const int n = SignalCount(bus_);
  if (n >= 2) {
    if (delta_ > n - 1) delta_ = delta_ % n - 1;
  } else if (n == 1) {
    delta_ = 1;
  } else {
    delta_ = 0;
  }
  if (ascending_) {
    index_ += delta_;
    if (index_ > end_) index_ = start_ + index_ - end_ - 1;
  } else {
    index_ -= delta_;
    if (index_ < start_) index_ = end_ + index_ - start_ + 1;
  }
  return index_;
}

bool CRipContext::getBusRange(const char* name, int* a, int* b) {
  if (name == nullptr) return false;
  bool colon = false, open = false, close = false;
  std::string first, second;
  for (const char* p = name; *p != '\0'; ++p) {
    const char c = *p;
    if (c == ':') {
      if (colon) return false;
      colon = true;
    } else if (IsOpen(c)) {
      if (open) return false;
      open = true;
    } else if (IsClose(c)) {
      if (close) return false;
      close = true;
    } else if (!open) {
      continue;
    } else if (close || c < '0' || c > '9') {
      return false;
    } else {
      (colon ? second : first) += c;
    }
  }
  // Digit strings are bounded by the name; atoi of a run past int range is
  // clamped instead of overflowing.
  auto toInt = [](const std::string& digits) {
    long long v = 0;
    for (char c : digits) {
      v = v * 10 + (c - '0');
      if (v > 2147483647LL) return 2147483647;
    }
    return static_cast<int>(v);
  };
  if (a != nullptr) *a = toInt(first);
  if (b != nullptr) *b = toInt(second);
  return colon;
}

void CRipContext::analyzeBus() {
  if (bus_ == nullptr) return;
  std::string label;
  bus_->GetLabel(label);
  const int n = bus_->NumSignals();
  if (ExpandBundle(label) != label) {
    start_ = 0;
    end_ = n - 1;
    return;
  }
  if (label == lastBusName_) return;
  start_ = 0;
  end_ = 0;
  lastBusName_ = label;
  if (getBusRange(label.c_str(), &start_, &end_)) {
    index_ = start_;
    const bool up = start_ <= end_;
    if (!up) std::swap(start_, end_);
    ascending_ = up;
    busNameAscending_ = up;
    if (static_cast<long long>(end_) - start_ < static_cast<long long>(n) - 1) {
      start_ = 0;
      end_ = n - 1;
      if (!up) index_ = n - 1;
    }
  } else {
    end_ = n - 1;
  }
}
