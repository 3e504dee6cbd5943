// Scheduling every object of a block for rewriting at a new resolution.
#include <gtest/gtest.h>

#include <vector>

#include "model/core/block.h"
#include "model/core/object_alloc.h"
#include "model/core/simple_object.h"
#include "model/nets/component.h"
#include "model/nets/net.h"
#include "settings/resolutions.h"
#include "support/fake_update_queue.h"

namespace {

// The counter belongs to the test, and the base records the single objects.
struct BlockUpdatesQueue final : test_support::RecordingQueue {
  int* blockUpdates;
  BlockUpdatesQueue(std::vector<object*>* u, int* n) : test_support::RecordingQueue(u), blockUpdates(n) {}
  void UpdateBlock() override { ++*blockUpdates; }
};

}  // namespace

TEST(Resolutions, ConversionUpdatesRegisterEveryObjectWiresToo) {
  // Declared outside the inner scope, so the vector and the counter the queue writes to outlive
  // the block.
  std::vector<object*> updates;
  int blockUpdates = 0;
  {
    block b(0);
    b.SetUpdateQueue(new BlockUpdatesQueue(&updates, &blockUpdates));
    std::vector<object*> objects = {q_alloc_line(), q_alloc_net(), q_alloc_wire(), q_alloc_box(), q_alloc_comp()};
    for (object* o : objects) b.AddObject(o, false);
    // Expected order is read back from the block, so the test doesn't depend on where AddObject
    // places each kind.
    std::vector<object*> listed(b.GetObjects().begin(), b.GetObjects().end());
    Qrl::Metrics::Database::RegisterConversionUpdates(&b);
    EXPECT_EQ(updates, listed);
    // Guards the comparison above, which would also pass if the block had lost an object.
    EXPECT_EQ(updates.size(), objects.size());
    // Five objects, yet the block itself is reported once.
    EXPECT_EQ(blockUpdates, 1);
  }
  Qrl::Metrics::Database::RegisterConversionUpdates(nullptr);
}
