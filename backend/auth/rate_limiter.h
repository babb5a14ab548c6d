// Counts events per key within a sliding time window; thread-safe.
#ifndef KELVRA_BACKEND_AUTH_RATE_LIMITER_H_
#define KELVRA_BACKEND_AUTH_RATE_LIMITER_H_

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelvra::auth {

class RateLimiter {
 public:
  RateLimiter(int max_events, int64_t window_ms) : max_(max_events), window_ms_(window_ms) {}

  // Records an event for key at now_ms and answers true, or answers false without recording
  // when key already has max_events within the window. Checking and recording in one step
  // keeps concurrent callers from slipping past the limit together.
  bool Admit(std::string_view key, int64_t now_ms);
  // Forgets key's events (e.g. after a successful sign-in).
  void Clear(std::string_view key);

 private:
  void Prune(std::deque<int64_t>& events, int64_t now_ms) const;

  const int max_;
  const int64_t window_ms_;
  std::mutex mu_;
  std::unordered_map<std::string, std::deque<int64_t>> events_;
  int admitted_since_sweep_ = 0;
};

}  // namespace kelvra::auth

#endif  // KELVRA_BACKEND_AUTH_RATE_LIMITER_H_
