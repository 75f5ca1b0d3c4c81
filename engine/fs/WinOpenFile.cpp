// The files the Windows seam keeps open for a caller: a journal appended
// to, a file read from any place.
#include <windows.h>

#include <memory>
#include <string_view>

#include "engine/fs/WinFile.h"

namespace fsys::win {

namespace {

struct Closer {
  void operator()(HANDLE h) const {
    if (h != INVALID_HANDLE_VALUE && h != nullptr) ::CloseHandle(h);
  }
};
using Owned = std::unique_ptr<void, Closer>;

class AppendFile final : public LogFile {
 public:
  explicit AppendFile(HANDLE h) : h_(h) {}
  std::error_code Append(std::string_view data) override {
    while (!data.empty()) {
      DWORD n = 0;
      const DWORD want = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
      if (!::WriteFile(h_.get(), data.data(), want, &n, nullptr)) return LastError();
      data.remove_prefix(n);
    }
    return {};
  }
  std::error_code Sync() override { return ::FlushFileBuffers(h_.get()) ? std::error_code{} : LastError(); }

 private:
  Owned h_;
};

// Pieces read at an offset given with each read, so that one handle serves
// reads from any place.
class OffsetReadFile final : public ReadableFile {
 public:
  OffsetReadFile(HANDLE h, std::uint64_t size) : h_(h), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::error_code ReadAt(std::uint64_t offset, void* out, std::size_t size, std::size_t& got) override {
    got = 0;
    while (got < size) {
      OVERLAPPED at{};
      const std::uint64_t where = offset + got;
      at.Offset = static_cast<DWORD>(where);
      at.OffsetHigh = static_cast<DWORD>(where >> 32);
      const std::size_t left = size - got;
      const DWORD want = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
      DWORD n = 0;
      if (!::ReadFile(h_.get(), static_cast<char*>(out) + got, want, &n, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) break;
        return LastError();
      }
      if (n == 0) break;
      got += n;
    }
    return {};
  }

 private:
  Owned h_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<LogFile> AppendLog(void* handle) { return std::make_unique<AppendFile>(handle); }

std::unique_ptr<ReadableFile> OffsetReader(void* handle, std::uint64_t size) {
  return std::make_unique<OffsetReadFile>(handle, size);
}

}  // namespace fsys::win
