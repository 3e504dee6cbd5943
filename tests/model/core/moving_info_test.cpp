// Moving info: the containers, and the sort that puts each moving ripper
// behind the moving rippers ripping its moving bus, checked against the
// plain recursive insertion on random ripper graphs.
#include "model/core/moving_info.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <set>

#include "model/bus_fixture.h"
#include "model/nets/connection.h"

namespace {

class MovingInfo : public bus_test::BusTest {
 protected:
  bus* Bus(int i) { return AddBus(nullptr, {{{0, i * 100}, {1000, i * 100}}}); }
  // A ripper sitting on `on` whose pin joins the bus `rips`.
  ripper* Rip(bus* on, bus* rips) {
    const int x = 10 + 5 * static_cast<int>(rippers.size());
    auto* r = new ripper(x, on->GetSegments()->first->y, on, rips, 0, true);
    sheet->AddObject(r, false);
    on->ReattachRipper(on->GetSegments(), r);
    q_add_comp_cnts(r);
    joint* j = q_new_joint(rips, x, rips->GetSegments()->first->y);
    j->Connect(r->GetConnections(), r, rips);
    rippers.push_back(r);
    return r;
  }
  std::vector<ripper*> rippers;
};

// The insertion exactly as stated, without any memo.
struct Reference {
  CMovingInfo& info;
  std::list<ripper*> out;
  std::set<ripper*> placed;
  void Insert(ripper* r, std::set<ripper*>& q) {
    if (r->GetBus() != nullptr && info.BusIsMoving(r->GetBus())) {
      std::list<ripper*> at;
      r->GetBus()->GetNetRippers(at);
      for (ripper* s : at) {
        if (!info.RipperIsMoving(s) || q.count(r) != 0) continue;
        q.insert(r);
        Insert(s, q);
        q.erase(r);
      }
    }
    if (placed.insert(r).second) out.push_back(r);
  }
  std::list<ripper*> Sort() {
    for (ripper* r : info.GetMovingRippers()) {
      if (placed.count(r) != 0) continue;
      std::set<ripper*> q;
      Insert(r, q);
    }
    return out;
  }
};

TEST_F(MovingInfo, ContainersCopiesAndClear) {
  bus* a = Bus(0);
  bus* b = Bus(1);
  ripper* r = Rip(a, b);
  CMovingInfo info;
  info.GetMovingRippers().insert(r);
  info.GetUnboundBuses().insert(b);
  info.GetMovingBuses().insert(a);
  EXPECT_TRUE(info.RipperIsMoving(r));
  EXPECT_FALSE(info.RipperIsUnbound(r));
  EXPECT_TRUE(info.BusIsUnbound(b));
  info.SortRippers();
  EXPECT_EQ(info.GetSortedRippers(), std::list<ripper*>{r});
  CMovingInfo copy(info);
  copy = copy;
  EXPECT_EQ(copy.GetSortedRippers().size(), 1u);
  EXPECT_TRUE(copy.BusIsMoving(a));
  info.RemoveMovingBus(a);
  info.RemoveMovingBus(a);
  EXPECT_FALSE(info.BusIsMoving(a));
  EXPECT_TRUE(copy.BusIsMoving(a));
  info.Clear();
  EXPECT_TRUE(info.GetSortedRippers().empty());
  EXPECT_TRUE(info.GetMovingRippers().empty());
  EXPECT_TRUE(info.GetUnboundBuses().empty());
}

TEST_F(MovingInfo, RipperFollowsTheRippersOfItsMovingBus) {
  bus* a = Bus(0);
  bus* b = Bus(1);
  bus* c = Bus(2);
  ripper* onB = Rip(b, c);    // sits on B
  ripper* ripsB = Rip(a, b);  // rips B
  ripper* ripsA = Rip(c, a);  // rips A: a cycle A -> B -> C -> A
  CMovingInfo info;
  info.GetMovingRippers() = {onB, ripsB};
  info.SortRippers();
  // B is not moving: set order.
  EXPECT_EQ(info.GetSortedRippers(),
            (std::list<ripper*>(info.GetMovingRippers().begin(), info.GetMovingRippers().end())));
  info.GetMovingBuses() = {a, b, c};
  info.GetMovingRippers().insert(ripsA);
  info.SortRippers();
  std::list<ripper*> sorted = info.GetSortedRippers();
  EXPECT_EQ(sorted.size(), 3u);
  EXPECT_EQ(std::set<ripper*>(sorted.begin(), sorted.end()).size(), 3u);
  Reference ref{info, {}, {}};
  EXPECT_EQ(sorted, ref.Sort());
}

TEST_F(MovingInfo, SameOrderAsThePlainInsertionOnRandomGraphs) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    const int nb = 2 + static_cast<int>(rng() % 5);
    std::vector<bus*> buses;
    for (int i = 0; i < nb; ++i) buses.push_back(Bus(round * 10 + i));
    CMovingInfo info;
    const int nr = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < nr; ++i) {
      ripper* r = Rip(buses[rng() % nb], buses[rng() % nb]);
      if (rng() % 5 != 0) info.GetMovingRippers().insert(r);
    }
    for (bus* b : buses) {
      if (rng() % 4 != 0) info.GetMovingBuses().insert(b);
    }
    info.SortRippers();
    Reference ref{info, {}, {}};
    ASSERT_EQ(info.GetSortedRippers(), ref.Sort()) << "round " << round;
  }
}

TEST_F(MovingInfo, FannedChainsSortInLinearTime) {
  // Level i's two rippers both rip bus i and sit on bus i + 1, so each
  // follows both rippers of the level above; the plain insertion walks
  // 2^levels paths.
  for (const int levels : {12, 60}) {
    rippers.clear();
    std::vector<bus*> buses;
    for (int i = 0; i <= levels; ++i) buses.push_back(Bus(levels * 1000 + i));
    CMovingInfo info;
    for (int i = 0; i < levels; ++i) {
      info.GetMovingRippers().insert(Rip(buses[i + 1], buses[i]));
      info.GetMovingRippers().insert(Rip(buses[i + 1], buses[i]));
    }
    info.GetMovingBuses().insert(buses.begin(), buses.end());
    info.SortRippers();
    const std::list<ripper*>& sorted = info.GetSortedRippers();
    ASSERT_EQ(sorted.size(), 2u * levels);
    if (levels <= 12) {
      Reference ref{info, {}, {}};
      EXPECT_EQ(sorted, ref.Sort());
    }
    std::map<ripper*, int> pos;
    for (ripper* r : sorted) pos.emplace(r, static_cast<int>(pos.size()));
    for (size_t k = 0; k + 2 < rippers.size(); ++k) {
      const size_t above = 2 * (k / 2 + 1);
      EXPECT_GT(pos[rippers[k]], pos[rippers[above]]);
      EXPECT_GT(pos[rippers[k]], pos[rippers[above + 1]]);
    }
  }
}

TEST_F(MovingInfo, DeepChainSortsOnASmallStack) {
  // Ripper i sits on bus i + 1 and rips bus i: a chain as deep as it is
  // long. Sorted on a thread of 256 KiB, where one call level per ripper
  // would overflow.
  constexpr int kDepth = 4000;
  std::vector<bus*> buses;
  for (int i = 0; i <= kDepth; ++i) buses.push_back(Bus(i));
  CMovingInfo info;
  for (int i = 0; i < kDepth; ++i) info.GetMovingRippers().insert(Rip(buses[i + 1], buses[i]));
  info.GetMovingBuses().insert(buses.begin(), buses.end());
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto sort = [](void* p) -> void* {
    static_cast<CMovingInfo*>(p)->SortRippers();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, sort, &info), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // Each ripper comes after the one that rips its bus.
  const std::list<ripper*>& sorted = info.GetSortedRippers();
  ASSERT_EQ(sorted.size(), static_cast<size_t>(kDepth));
  EXPECT_TRUE(std::equal(sorted.begin(), sorted.end(), rippers.rbegin()));
}

}  // namespace
