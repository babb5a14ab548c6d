/*
 * Sliding-window counter keeping a deque of admitted timestamps per key. Admit drops timestamps
 * that have left the window, then records the event only if the key is still under the limit.
 */
#include "backend/auth/rate_limiter.h"

namespace kelvra::auth {

// With a 300000 ms window, an event at t = 0 is dropped once now reaches 300000.
void RateLimiter::Prune(std::deque<int64_t>& events, int64_t now_ms) const {
  while (!events.empty() && events.front() <= now_ms - window_ms_) events.pop_front();
}

bool RateLimiter::Admit(std::string_view key, int64_t now_ms) {
  std::lock_guard lock(mu_);
  // Keys that are never seen again would otherwise stay forever.
  if (++admitted_since_sweep_ >= 1024) {
    admitted_since_sweep_ = 0;
    for (auto it = events_.begin(); it != events_.end();) {
      Prune(it->second, now_ms);
      it = it->second.empty() ? events_.erase(it) : std::next(it);
    }
  }
  // An unseen key gets an empty deque here.
  std::deque<int64_t>& events = events_[std::string(key)];
  Prune(events, now_ms);
  // Refused calls are not recorded, so a key comes free again once its earliest admitted event
  // leaves the window.
  if (static_cast<int>(events.size()) >= max_) return false;
  events.push_back(now_ms);
  return true;
}

void RateLimiter::Clear(std::string_view key) {
  std::lock_guard lock(mu_);
  events_.erase(std::string(key));
}

}  // namespace kelvra::auth
