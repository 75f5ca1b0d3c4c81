#include "cli/ProgressLine.h"

#include <cstdio>

#include "cli/Escape.h"

namespace cli {

void ProgressLine::Draw(bool force) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const long secs = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
  std::string head;
  if (total_ == kUnknown) {
    head = "Scaning... ";  // spelt so on purpose: users and scripts rely on that spelling
  } else {
    // By bytes once they are summed up, so that a large video moves the
    // percentage while it is copied; by files till then.
    const std::uint64_t bytes = tally_.BytesSoFar();
    const bool byBytes = tally_.totalKnown.load(std::memory_order_acquire) && done_ < total_;
    const std::uint64_t totalBytes = tally_.totalBytes.load(std::memory_order_relaxed);
    int percent = percent_;
    std::string amount = Bytes(bytes);
    if (byBytes && totalBytes > 0) {
      percent = static_cast<int>(static_cast<double>(bytes) * 100.0 / static_cast<double>(totalBytes));
      amount += " of " + Bytes(totalBytes);
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "%3d%% %zu/%zu %s ", percent, done_, total_, amount.c_str());
    head = buf;
    // A rate and the time left once a second of handling tells them.
    const double handling = std::chrono::duration<double>(now - scanned_).count();
    if (handling >= 1 && (done_ > 0 || bytes > 0)) {
      const double rate = static_cast<double>(bytes) / handling;
      head += Bytes(static_cast<std::uint64_t>(rate)) + "/s ";
      double left = -1;
      if (byBytes && rate > 0 && totalBytes > bytes)
        left = static_cast<double>(totalBytes - bytes) / rate;
      else if (done_ > 0 && done_ < total_)
        left = handling / static_cast<double>(done_) * static_cast<double>(total_ - done_);
      if (left >= 0) head += Hms(static_cast<long>(left)) + " left ";
    }
  }
  const std::string tail = ' ' + Hms(secs);  // a char: GCC 12 -O2 warns falsely (-Wrestrict) of " " + string
  const std::size_t width = width_();
  const std::size_t used = cli::DisplayWidth(head) + tail.size() + 1;  // the last column stays free
  const std::size_t room = width > used ? width - used : 0;
  std::string file = file_;
  if (cli::DisplayWidth(file) > room)
    file = room > 3 ? "..." + std::string(cli::TailByWidth(file, room - 3)) : std::string();
  std::string line = "\r" + head + file + tail + "\x1b[K";
  if (cli::DisplayWidth(head) + tail.size() >= width) line = "\r" + head.substr(0, width > 1 ? width - 1 : 0) + "\x1b[K";
  write_(line);
  drawn_ = true;
}

}  // namespace cli
