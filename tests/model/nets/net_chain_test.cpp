// The predecessor index of singly linked chains, walked while short and
// indexed once long: both give the same answers as the chain changes.
#include "model/nets/net_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Node {
  Node* next = nullptr;
};

std::vector<Node*> Walk(Node* head) {
  std::vector<Node*> out;
  for (Node* n = head; n != nullptr; n = n->next) out.push_back(n);
  return out;
}

}  // namespace

TEST(NetChain, ShortAndLongChainsFollowEveryChange) {
  for (int length : {3, 16, 17, 60}) {
    SCOPED_TRACE(length);
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < length + 3; ++i) nodes.push_back(std::make_unique<Node>());
    ChainIndex<Node> index;
    Node* head = nullptr;
    std::vector<Node*> expected;
    Node* tail = nullptr;
    for (int i = 0; i < length; ++i) {
      index.Append(head, tail, nodes[i].get());
      tail = nodes[i].get();
      expected.push_back(tail);
    }
    Node* outside = nodes[length].get();
    EXPECT_FALSE(index.Contains(head, outside));
    EXPECT_FALSE(index.Unlink(head, outside));
    EXPECT_TRUE(index.Contains(head, expected.back()));

    // The last node, one in the middle and the head go.
    ASSERT_TRUE(index.Unlink(head, expected.back()));
    expected.pop_back();
    ASSERT_TRUE(index.Unlink(head, expected[expected.size() / 2]));
    expected.erase(expected.begin() + static_cast<long>(expected.size() / 2));
    ASSERT_TRUE(index.Unlink(head, head));
    expected.erase(expected.begin());
    EXPECT_EQ(Walk(head), expected);
    EXPECT_FALSE(index.Contains(head, nodes[length - 1].get()));

    // Pushed and appended nodes are found and taken out again.
    index.PushFront(head, outside);
    expected.insert(expected.begin(), outside);
    Node* last = expected.back();
    index.Append(head, last, nodes[length + 1].get());
    expected.push_back(nodes[length + 1].get());
    EXPECT_EQ(Walk(head), expected);
    EXPECT_TRUE(index.Contains(head, nodes[length + 1].get()));
    ASSERT_TRUE(index.Unlink(head, nodes[length + 1].get()));
    expected.pop_back();

    // A node linked in behind the index's back is found after Invalidate,
    // and even without it (a missing entry is looked for again).
    Node* sneaked = nodes[length + 2].get();
    sneaked->next = nullptr;
    expected.back()->next = sneaked;
    EXPECT_TRUE(index.Contains(head, sneaked));
    ASSERT_TRUE(index.Unlink(head, sneaked));
    index.Invalidate();
    EXPECT_EQ(Walk(head), expected);
    for (Node* n : expected) EXPECT_TRUE(index.Contains(head, n));
  }
}
