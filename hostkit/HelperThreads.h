// Threads that work alongside the calling thread on a shared queue of bands,
// joined when the group goes away. A helper that the system will not start
// is simply missing: the others, the calling thread at least, take its share.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace hostkit {

class HelperThreads {
 public:
  // Starts up to count threads, each running body().
  template <typename Body>
  HelperThreads(size_t count, const Body& body) {
    threads_.reserve(count);  // so that below only a thread's start can fail
    for (size_t i = 0; i < count; ++i) {
      try {
        threads_.emplace_back(body);
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  ~HelperThreads() {
    for (std::thread& thread : threads_) thread.join();
  }
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;

 private:
  std::vector<std::thread> threads_;
};

}  // namespace hostkit
