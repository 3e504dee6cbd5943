// Gathering the traces that ripper connections ask for, so that a change of
// many connections registers what they reach once.
#pragma once

#include <unordered_set>
#include <vector>

class block;
class bus;

// While one lives, every trace a ripper connection asks for is only noted;
// Run, on the outermost batch, traces them all over the network as it then
// is and registers each reached net and bus with its block once. A batch
// left without Run (an exception) drops what it noted. Inner batches add to
// the outer one.
class ConnectionTraceBatch {
 public:
  ConnectionTraceBatch();
  ~ConnectionTraceBatch();
  ConnectionTraceBatch(const ConnectionTraceBatch&) = delete;
  ConnectionTraceBatch& operator=(const ConnectionTraceBatch&) = delete;

  void Run();

  // The outermost live batch, or null.
  static ConnectionTraceBatch* Current() noexcept;
  // Notes a trace of the bus signal for the block.
  void Add(block* b, bus* from, int signal);

 private:
  struct Source {
    block* b;
    bus* from;
    int signal;
    bool operator==(const Source&) const = default;
  };
  struct SourceHash {
    size_t operator()(const Source& s) const noexcept;
  };

  bool outer_;
  std::vector<Source> sources_;
  std::unordered_set<Source, SourceHash> noted_;
};
