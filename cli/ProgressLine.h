#pragma once
// The one-line progress display on a terminal's standard error: cut to the
// terminal's width in columns, at character boundaries. It writes through a
// function and asks for the width, so that it can be drawn anywhere.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cli/Escape.h"
#include "cli/Summary.h"

namespace cli {

class ProgressLine {
 public:
  using Write = std::function<void(std::string_view)>;
  using Width = std::function<std::size_t()>;
  // Drawn through `write` on a terminal `width` columns wide; nothing when
  // not `enabled`.
  ProgressLine(bool enabled, const Tally& tally, Write write, Width width)
      : enabled_(enabled), tally_(tally), write_(std::move(write)), width_(std::move(width)), start_(Clock::now()) {}

  bool Enabled() const { return enabled_; }
  void Scanned(std::size_t total) {
    total_ = total;
    scanned_ = Clock::now();
  }
  void Handled(int percent, std::string_view source) {
    percent_ = percent;
    ++done_;
    // The file is what the line has room for; shown escaped: a name must
    // not move the cursor or retitle the terminal.
    file_ = cli::Escaped(source);
  }

  // Redraws at most ten times a second unless forced.
  void Draw(bool force = false);

  void Clear() {
    if (enabled_ && drawn_) write_("\r\x1b[K");
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);

  bool enabled_;
  const Tally& tally_;
  Write write_;
  Width width_;
  Clock::time_point start_;
  Clock::time_point scanned_{};
  Clock::time_point lastDraw_{};
  std::size_t total_ = kUnknown;
  std::size_t done_ = 0;
  int percent_ = 0;
  std::string file_;
  bool drawn_ = false;
};


}  // namespace cli
