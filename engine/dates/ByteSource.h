#pragma once
// The bytes a date is read from: a file, or memory (the fuzz target, the
// tests). Every read is checked against the size and counted against a
// budget, so that no chain of offsets in a hostile file reads much or long.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/fs/PathText.h"

namespace fsys {
class ReadableFile;
}

namespace dates {

class ByteSource {
 public:
  // Metadata is small: a JPEG's Exif is at most 64 KiB, an XMP packet or a
  // movie header a few hundred KiB. The budget ends a hostile file's walk
  // long before it could cost a user's run anything noticeable.
  static constexpr std::uint64_t kBudgetBytes = std::uint64_t{8} << 20;
  static constexpr unsigned kBudgetReads = 4096;
  // The largest single piece read into memory (an XMP packet, a movie's
  // keys): no allocation beyond this, and only as much as the file has.
  static constexpr std::size_t kLargestPiece = std::size_t{1} << 20;

  virtual ~ByteSource() = default;
  virtual std::uint64_t Size() const = 0;

  // Exactly `n` bytes at `offset`, else false: past the end, a failed read,
  // or the budget spent.
  bool Read(std::uint64_t offset, std::size_t n, unsigned char* out);
  // Up to kLargestPiece bytes at `offset` into `out`, all of them or false.
  bool ReadString(std::uint64_t offset, std::uint64_t n, std::string& out);
  // True when [offset, offset + n) lies inside the source.
  bool Holds(std::uint64_t offset, std::uint64_t n) const { return offset <= Size() && n <= Size() - offset; }

 protected:
  virtual bool ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) = 0;

 private:
  std::uint64_t bytesLeft_ = kBudgetBytes;
  unsigned readsLeft_ = kBudgetReads;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  explicit MemorySource(std::string_view s)
      : data_(reinterpret_cast<const unsigned char*>(s.data())), size_(s.size()) {}
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// A part of another source, read through it (and its budget).
class PartSource final : public ByteSource {
 public:
  // The part [offset, offset + size) of `whole`, cut to what it holds.
  PartSource(ByteSource& whole, std::uint64_t offset, std::uint64_t size);
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) override;

 private:
  ByteSource& whole_;
  std::uint64_t offset_;
  std::uint64_t size_;
};

// A file opened through the file-system seam.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::unique_ptr<fsys::ReadableFile> file);
  ~FileSource() override;
  std::uint64_t Size() const override { return size_; }

 protected:
  bool ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) override;

 private:
  std::unique_ptr<fsys::ReadableFile> file_;
  std::uint64_t size_;
};

// Numbers as files store them.
inline std::uint16_t Be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
inline std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[1] << 8 | p[0]); }
inline std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint32_t Le32(const unsigned char* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
inline std::uint64_t Be64(const unsigned char* p) { return std::uint64_t{Be32(p)} << 32 | Be32(p + 4); }
inline std::uint64_t Le64(const unsigned char* p) { return std::uint64_t{Le32(p + 4)} << 32 | Le32(p); }

}  // namespace dates
