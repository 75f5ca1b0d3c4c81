#include "engine/dates/ByteSource.h"

#include <cstring>

#include "engine/fs/FileSystem.h"

namespace dates {

bool ByteSource::Read(std::uint64_t offset, std::size_t n, unsigned char* out) {
  if (!Holds(offset, n) || readsLeft_ == 0 || n > bytesLeft_) return false;
  --readsLeft_;
  bytesLeft_ -= n;
  return n == 0 || ReadRaw(offset, n, out);
}

bool ByteSource::ReadString(std::uint64_t offset, std::uint64_t n, std::string& out) {
  // Checked before anything is allocated: a length field is only a claim.
  if (n > kLargestPiece || !Holds(offset, n)) return false;
  out.resize(static_cast<std::size_t>(n));
  return Read(offset, out.size(), reinterpret_cast<unsigned char*>(out.data()));
}

bool MemorySource::ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) {
  std::memcpy(out, data_ + offset, n);
  return true;
}

PartSource::PartSource(ByteSource& whole, std::uint64_t offset, std::uint64_t size)
    : whole_(whole),
      offset_(offset <= whole.Size() ? offset : whole.Size()),
      size_(size <= whole.Size() - offset_ ? size : whole.Size() - offset_) {}

bool PartSource::ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) {
  return whole_.Read(offset_ + offset, n, out);
}

FileSource::FileSource(std::unique_ptr<fsys::ReadableFile> file) : file_(std::move(file)), size_(file_->Size()) {}

FileSource::~FileSource() = default;

bool FileSource::ReadRaw(std::uint64_t offset, std::size_t n, unsigned char* out) {
  std::size_t got = 0;
  return !file_->ReadAt(offset, out, n, got) && got == n;
}

}  // namespace dates
