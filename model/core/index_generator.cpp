// Id generators for copies into a block. The fresh generator always takes the
// next counter value; the keep generator keeps old ids that are free in the
// target and never hands out an id twice or one that an object already has.
#include "model/core/index_generator.h"

#include "model/core/block.h"

IIndexGenerator::~IIndexGenerator() = default;

namespace {

// The next value of a counter counted as unsigned.
int32_t Bump(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

}  // namespace

// A negative old id is an object not yet numbered: several such objects share
// it, so it is never recorded and never found.
void FreshIdGenerator::Record(std::map<int32_t, int32_t>& map, int32_t oldId, int32_t newId) {
  if (oldId >= 0) map[oldId] = newId;
}

int32_t FreshIdGenerator::Find(const std::map<int32_t, int32_t>& map, int32_t oldId) {
  if (oldId < 0) return -1;
  auto it = map.find(oldId);
  return it == map.end() ? -1 : it->second;
}

int32_t FreshIdGenerator::NewObjectId(int, int32_t oldId) {
  const int32_t id = Bump(target_->GetLastObjectId());
  target_->SetLastObjectId(id);
  Record(objects_, oldId, id);
  return id;
}

int32_t FreshIdGenerator::NewJointId(int32_t oldId) {
  const int32_t id = Bump(target_->GetLastJointId());
  target_->SetLastJointId(id);
  Record(joints_, oldId, id);
  return id;
}

int32_t FreshIdGenerator::NewSegmentId(int32_t oldId) {
  const int32_t id = Bump(target_->GetLastSegmentId());
  target_->SetLastSegmentId(id);
  Record(segments_, oldId, id);
  return id;
}

int32_t FreshIdGenerator::FindObjectId(int, int32_t oldId) const { return Find(objects_, oldId); }
int32_t FreshIdGenerator::FindJointId(int32_t oldId) const { return Find(joints_, oldId); }
int32_t FreshIdGenerator::FindSegmentId(int32_t oldId) const { return Find(segments_, oldId); }

KeepIdGenerator::KeepIdGenerator(block* target, int32_t maxId) : FreshIdGenerator(target) {
  for (const object* o : target->GetObjects()) used_.insert(o->GetId().Value());
  if (static_cast<uint32_t>(maxId) > static_cast<uint32_t>(target->GetLastObjectId())) {
    target->SetLastObjectId(maxId);
  }
}

int32_t KeepIdGenerator::FreshUnusedId() {
  int32_t id = target_->GetLastObjectId();
  do {
    id = Bump(id);
  } while (id < 0 || used_.count(id) != 0);
  target_->SetLastObjectId(id);
  return id;
}

int32_t KeepIdGenerator::NewObjectId(int, int32_t oldId) {
  int32_t id;
  if (oldId < 0) {
    id = FreshUnusedId();  // an unassigned old id is never recorded
  } else if (used_.count(oldId) == 0) {
    id = oldId;
    objects_[oldId] = id;
    if (static_cast<uint32_t>(target_->GetLastObjectId()) < static_cast<uint32_t>(id)) target_->SetLastObjectId(id);
  } else {
    id = FreshUnusedId();
    objects_[oldId] = id;
  }
  used_.insert(id);
  return id;
}
