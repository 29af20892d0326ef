// Background threads for slow work (network, files). Tasks are fire and forget: nothing
// waits for them or cancels them, and the program never waits for them when it exits. So a
// task may still run while the process exits: whatever tasks use (the pool, the shared state,
// the configuration) is created once and deliberately never destroyed.
#pragma once

#include <functional>

namespace qv {

class WorkerPool {
 public:
  virtual ~WorkerPool() = default;
  virtual void post(std::function<void()> task) = 0;
};

// The program's pool: a few detached threads that live as long as the process.
WorkerPool& background_workers();

}  // namespace qv
