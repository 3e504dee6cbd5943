// A store job maker registered for the life of a scope, so that a test that
// stops early (a failed assertion, an exception) never leaves a maker of its
// own stack registered for the tests that run after it in the same process.
#pragma once

#include "dbstore/update_queue.h"

class StoreJobMakerScope {
 public:
  explicit StoreJobMakerScope(Qrl::Pellan::StoreJobMaker& maker) : maker_(maker) {
    Qrl::Pellan::AddStoreJobMaker(&maker_);
  }
  ~StoreJobMakerScope() { Qrl::Pellan::RemoveStoreJobMaker(&maker_); }
  StoreJobMakerScope(const StoreJobMakerScope&) = delete;
  StoreJobMakerScope& operator=(const StoreJobMakerScope&) = delete;

 private:
  Qrl::Pellan::StoreJobMaker& maker_;
};
