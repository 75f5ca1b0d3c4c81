#pragma once
// A multicast event: handlers are added with += and raised in that order.
#include <functional>
#include <utility>
#include <vector>

namespace base {

template <typename Sender, typename Args>
class Event {
 public:
  using Handler = std::function<void(Sender& sender, Args& e)>;

  Event& operator+=(Handler h) {
    handlers_.push_back(std::move(h));
    return *this;
  }
  void Raise(Sender& sender, Args& e) const {
    for (const auto& h : handlers_) h(sender, e);
  }
  bool Empty() const { return handlers_.empty(); }

 private:
  std::vector<Handler> handlers_;
};

}  // namespace base
