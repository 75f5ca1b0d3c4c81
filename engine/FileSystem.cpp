/*
 * Keeps one process-wide file system override, with Native as the fallback; nested scopes must end
 * in reverse order.
 */
#include "engine/FileSystem.h"

#include <atomic>

namespace fsys {
namespace {
std::atomic<FileSystem*> current{nullptr};
}

FileSystem& Current() {
  FileSystem* fs = current.load(std::memory_order_acquire);
  return fs ? *fs : Native();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(current.exchange(&fs)) {}

ScopedFileSystem::~ScopedFileSystem() { current.store(previous_); }

}  // namespace fsys
