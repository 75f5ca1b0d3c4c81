#pragma once
// Controls whose text or value changed while a batch of posted tasks ran.
// Each of them reaches the screen once, after the batch, instead of once per
// report.
#include <algorithm>
#include <vector>

namespace forms {

// Impl: a control's state with `bool dirty`, ApplyText() and ApplyValue().
template <class Impl>
class DirtyControls {
 public:
  void Mark(Impl& impl) {
    if (impl.dirty) return;
    impl.dirty = true;
    marked_.push_back(&impl);
  }

  // The control goes away before the batch ends.
  void Forget(Impl& impl) {
    if (!impl.dirty) return;
    marked_.erase(std::remove(marked_.begin(), marked_.end(), &impl), marked_.end());
    impl.dirty = false;
  }

  void ApplyAll() {
    std::vector<Impl*> marked;
    marked.swap(marked_);
    for (Impl* impl : marked) {
      impl->dirty = false;
      impl->ApplyText();
      impl->ApplyValue();
    }
  }

 private:
  std::vector<Impl*> marked_;
};

}  // namespace forms
