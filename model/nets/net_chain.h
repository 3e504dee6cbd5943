// A side index of a singly linked chain (node -> predecessor) so that a node
// leaves the chain in constant time instead of after a walk from the head.
#pragma once

#include <memory>
#include <unordered_map>

// A short chain is walked; a long one gets the index on first use, kept up
// to date by the operations below. Whoever changes the chain another way
// (replacing the head, editing next links) calls Invalidate; a stale entry is
// also caught when its predecessor no longer links to the node, and the index
// is then rebuilt. An unused index costs one pointer.
template <class T>
class ChainIndex {
 public:
  void Invalidate() noexcept { prev_.reset(); }

  // Pushes node at the head of the chain.
  void PushFront(T*& head, T* node) {
    node->next = head;
    if (prev_ != nullptr) {
      if (head != nullptr) (*prev_)[head] = node;
      (*prev_)[node] = nullptr;
    }
    head = node;
  }

  // Appends node behind tail (null tail: the chain is empty).
  void Append(T*& head, T* tail, T* node) {
    node->next = nullptr;
    if (tail == nullptr) {
      head = node;
    } else {
      tail->next = node;
    }
    if (prev_ != nullptr) (*prev_)[node] = tail;
  }

  // Unlinks node from the chain; false (nothing changed) when it is not in it.
  bool Unlink(T*& head, T* node) {
    if (node == nullptr || head == nullptr) return false;
    if (head == node) {
      head = node->next;
      Forget(node, nullptr);
      return true;
    }
    T* prev = Predecessor(head, node);
    if (prev == nullptr) return false;
    prev->next = node->next;
    Forget(node, prev);
    return true;
  }

  // Whether a chain is short enough to be walked: the operations build no
  // index for it.
  static bool Short(const T* head) noexcept {
    int n = 0;
    for (; head != nullptr; head = head->next) {
      if (++n > kWalked) return false;
    }
    return true;
  }

  bool Contains(T* head, T* node) {
    if (node == nullptr) return false;
    if (node == head) return true;
    return Predecessor(head, node) != nullptr;
  }

 private:
  // Chains up to this long are walked.
  static constexpr int kWalked = 16;

  // The predecessor of a node that is not the head, or null when absent.
  T* Predecessor(T* head, T* node) {
    if (prev_ == nullptr) {
      int n = 0;
      T* t = head;
      for (; t != nullptr && n <= kWalked; t = t->next, ++n) {
        if (t->next == node) return t;
      }
      if (t == nullptr) return nullptr;  // walked to its end
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (prev_ == nullptr) Rebuild(head);
      auto it = prev_->find(node);
      if (it == prev_->end()) {
        if (attempt == 0) {
          prev_.reset();  // the chain may have grown behind our back
          continue;
        }
        return nullptr;
      }
      if (it->second != nullptr && it->second->next == node) return it->second;
      prev_.reset();  // stale: rebuild once
    }
    return nullptr;
  }

  void Forget(T* node, T* prev) {
    if (prev_ != nullptr) {
      prev_->erase(node);
      if (node->next != nullptr) (*prev_)[node->next] = prev;
    }
    node->next = nullptr;
  }

  void Rebuild(T* head) {
    prev_ = std::make_unique<std::unordered_map<T*, T*>>();
    size_t count = 0;
    for (T* n = head; n != nullptr; n = n->next) ++count;
    prev_->reserve(count);
    T* prev = nullptr;
    for (T* n = head; n != nullptr; n = n->next) {
      (*prev_)[n] = prev;
      prev = n;
    }
  }

  std::unique_ptr<std::unordered_map<T*, T*>> prev_;  // null: none built
};
