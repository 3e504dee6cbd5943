// Issues ids in a target block for copied objects and remembers which old id
// became which new one; relations objects look the new ids up.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "runtime/export.h"

class block;

class LINTARA_API IIndexGenerator {
 public:
  virtual ~IIndexGenerator();
  // Issue an id for an object whose id was oldId; record old -> new. The type
  // code takes no part: one table maps the object ids of every type.
  virtual int32_t NewObjectId(int type, int32_t oldId) = 0;
  virtual int32_t NewJointId(int32_t oldId) = 0;
  virtual int32_t NewSegmentId(int32_t oldId) = 0;
  // The recorded new id, or -1 (always for a negative old id: objects not yet
  // numbered are never recorded).
  virtual int32_t FindObjectId(int type, int32_t oldId) const = 0;
  virtual int32_t FindJointId(int32_t oldId) const = 0;
  virtual int32_t FindSegmentId(int32_t oldId) const = 0;
};

// Fresh ids from the target block's counters.
class LINTARA_API FreshIdGenerator : public IIndexGenerator {
 public:
  explicit FreshIdGenerator(block* target) : target_(target) {}

  int32_t NewObjectId(int type, int32_t oldId) override;
  int32_t NewJointId(int32_t oldId) override;
  int32_t NewSegmentId(int32_t oldId) override;
  int32_t FindObjectId(int type, int32_t oldId) const override;
  int32_t FindJointId(int32_t oldId) const override;
  int32_t FindSegmentId(int32_t oldId) const override;

 protected:
  static void Record(std::map<int32_t, int32_t>& map, int32_t oldId, int32_t newId);
  static int32_t Find(const std::map<int32_t, int32_t>& map, int32_t oldId);

  block* target_;
  std::map<int32_t, int32_t> objects_;
  std::map<int32_t, int32_t> joints_;
  std::map<int32_t, int32_t> segments_;
};

// Keeps an old object id when it is free in the target block; otherwise (and
// for unassigned old ids, which are never recorded) a fresh id that no object
// of the block uses. Ids issued here are never issued twice.
class LINTARA_API KeepIdGenerator : public FreshIdGenerator {
 public:
  // Collects the ids in use and raises the block's counter to maxId when that
  // is larger (compared as unsigned).
  KeepIdGenerator(block* target, int32_t maxId);

  int32_t NewObjectId(int type, int32_t oldId) override;

 private:
  int32_t FreshUnusedId();

  std::set<int32_t> used_;
};
