#include <windows.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "engine/fs/FileSystem.h"
#include "engine/fs/WinAbilities.h"
#include "engine/fs/WinFile.h"

namespace fsys {
namespace {

using win::Error;
using win::LastError;
using win::Long;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Never through a link (a reparse point is opened as itself).
HANDLE OpenRead(const Path& p) {
  return ::CreateFileW(Long(p).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::int64_t Ticks(FILETIME t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

std::error_code StateOf(HANDLE h, FileState& s) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return LastError();
  s.device = info.dwVolumeSerialNumber;
  s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  s.modified = Ticks(info.ftLastWriteTime);
  FILE_BASIC_INFO basic;
  s.changed = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ? basic.ChangeTime.QuadPart : 0;
  s.names = info.nNumberOfLinks;
  s.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  s.regular = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
  return {};
}

// Feeds the copy counter from CopyFileExW's progress calls, which give the
// bytes so far of the file.
struct CopyProgress {
  std::atomic<std::uint64_t>* counter;
  std::uint64_t told;

  static DWORD CALLBACK Routine(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                                HANDLE, HANDLE, LPVOID data) {
    auto* self = static_cast<CopyProgress*>(data);
    const auto now = static_cast<std::uint64_t>(transferred.QuadPart);
    if (now > self->told) {
      self->counter->fetch_add(now - self->told, std::memory_order_relaxed);
      self->told = now;
    }
    return PROGRESS_CONTINUE;
  }
};

struct HeldSemaphore final : FolderLock {
  explicit HeldSemaphore(HANDLE s) : h(s) {}
  ~HeldSemaphore() override {
    if (owned) ::ReleaseSemaphore(h.get(), 1, nullptr);
  }
  Handle h;
  bool owned = false;
};

// Calls `each(entry)` for every entry of `folder` but . and .., in the
// order the folder gives.
template <class Each>
std::error_code FindEach(const Path& folder, const Each& each) {
  std::wstring pattern = Long(folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  struct Closer {
    HANDLE h;
    ~Closer() { ::FindClose(h); }
  } closer{h};
  do {
    const wchar_t* name = data.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    each(data);
  } while (::FindNextFileW(h, &data));
  const DWORD err = ::GetLastError();
  return err == ERROR_NO_MORE_FILES ? std::error_code{} : Error(err);
}

class WinFileSystem final : public FileSystem {
 public:
  bool Concurrent() const override { return true; }

  std::error_code List(const Path& folder, const std::function<void(const DirEntry&)>& each) override {
    return FindEach(folder, [&](const WIN32_FIND_DATAW& data) {
      const DWORD a = data.dwFileAttributes;
      const EntryType kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryType::Link
                             : (a & FILE_ATTRIBUTE_DIRECTORY)   ? EntryType::Folder
                                                                : EntryType::File;
      each(DirEntry{PathView(data.cFileName), kind});
    });
  }

  std::error_code ListSized(const Path& folder,
                            const std::function<void(const DirEntry&, std::uint64_t)>& each) override {
    // The listing carries each file's size: no file opened to state it.
    return FindEach(folder, [&](const WIN32_FIND_DATAW& data) {
      const DWORD a = data.dwFileAttributes;
      const EntryType kind = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryType::Link
                             : (a & FILE_ATTRIBUTE_DIRECTORY)   ? EntryType::Folder
                             : (a & FILE_ATTRIBUTE_DEVICE)      ? EntryType::Other
                                                                : EntryType::File;
      const std::uint64_t size =
          kind == EntryType::File ? (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow : 0;
      each(DirEntry{PathView(data.cFileName), kind}, size);
    });
  }

  bool IsFolder(const Path& path) override {
    const DWORD a = ::GetFileAttributesW(Long(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::error_code MakeFolder(const Path& path) override {
    return ::CreateDirectoryW(Long(path).c_str(), nullptr) ? std::error_code{} : LastError();
  }

  std::error_code RenameNoReplace(const Path& from, const Path& to) override {
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces, and without
    // MOVEFILE_COPY_ALLOWED it fails across volumes instead of copying.
    return ::MoveFileExW(Long(from).c_str(), Long(to).c_str(), 0) ? std::error_code{} : LastError();
  }

  std::error_code Link(const Path& from, const Path& to) override {
    return ::CreateHardLinkW(Long(to).c_str(), Long(from).c_str(), nullptr) ? std::error_code{} : LastError();
  }

  std::error_code CopyNew(const Path& from, const Path& to, std::uint64_t& size, const CopyOptions& options) override {
    size = 0;
    if (options.hash || !options.alsoTo.empty()) return CopyThroughBuffer(from, to, options, size);
    BOOL cancel = FALSE;
    // With a counter to feed, the copy tells it each chunk's bytes.
    CopyProgress progress{CopyCounter(), 0};
    if (!::CopyFileExW(Long(from).c_str(), Long(to).c_str(), progress.counter ? &CopyProgress::Routine : nullptr,
                       progress.counter ? &progress : nullptr, &cancel, COPY_FILE_FAIL_IF_EXISTS))
      return LastError();
    FileState state;
    if (auto ec = Stat(to, state)) return ec;
    size = state.size;
    return {};
  }

  // CopyFileExW's copy by hand, the bytes hashed as they pass through the
  // buffer and written into every extra file too: the content, the
  // attributes a copy keeps and the modification time.
  static std::error_code CopyThroughBuffer(const Path& from, const Path& to, const CopyOptions& options,
                                           std::uint64_t& size) {
    Handle in(OpenRead(from));
    if (!in.ok()) return LastError();
    FileState state;
    if (auto ec = StateOf(in.get(), state)) return ec;
    if (!state.regular) return FileProblem::NotRegularFile;
    FILE_BASIC_INFO basic;
    if (!::GetFileInformationByHandleEx(in.get(), FileBasicInfo, &basic, sizeof basic)) return LastError();
    const auto create = [](const Path& path) {
      return ::CreateFileW(Long(path).c_str(), GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    };
    Handle out(create(to));
    if (!out.ok()) return LastError();
    // The extra files: one that fails is told so and dropped.
    std::vector<std::unique_ptr<Handle>> extras(options.alsoTo.size());
    for (std::size_t i = 0; i < extras.size(); ++i) {
      ExtraFile& x = options.alsoTo[i];
      if (x.error) continue;
      extras[i] = std::make_unique<Handle>(create(x.to));
      if (!extras[i]->ok()) x.error = LastError();
    }
    const auto writeAll = [](HANDLE h, const char* data, DWORD n) -> std::error_code {
      for (DWORD done = 0; done < n;) {
        DWORD w = 0;
        if (!::WriteFile(h, data + done, n - done, &w, nullptr)) return LastError();
        done += w;
      }
      return {};
    };
    std::atomic<std::uint64_t>* const counter = CopyCounter();
    constexpr DWORD kChunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    ContentHasher hasher;
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(in.get(), buffer.get(), kChunk, &n, nullptr)) return LastError();
      if (n == 0) break;
      if (options.hash) hasher.Add(buffer.get(), n);
      if (auto ec = writeAll(out.get(), buffer.get(), n)) return ec;
      for (std::size_t i = 0; i < extras.size(); ++i)
        if (!options.alsoTo[i].error) options.alsoTo[i].error = writeAll(extras[i]->get(), buffer.get(), n);
      size += n;
      if (counter) counter->fetch_add(n, std::memory_order_relaxed);
    }
    // Zero leaves a time as it is: the creation time is the copy's own, as CopyFileExW makes it.
    FILE_BASIC_INFO kept{};
    kept.LastWriteTime = basic.LastWriteTime;
    kept.FileAttributes = basic.FileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (!::SetFileInformationByHandle(out.get(), FileBasicInfo, &kept, sizeof kept)) return LastError();
    if (!::CloseHandle(out.release())) return LastError();
    for (std::size_t i = 0; i < extras.size(); ++i) {
      ExtraFile& x = options.alsoTo[i];
      if (x.error) continue;
      if (!::SetFileInformationByHandle(extras[i]->get(), FileBasicInfo, &kept, sizeof kept) ||
          !::CloseHandle(extras[i]->release()))
        x.error = LastError();
    }
    if (options.hash) *options.hash = hasher.Value();
    return {};
  }

  std::error_code Stat(const Path& path, FileState& state) override {
    Handle h(::CreateFileW(Long(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return LastError();
    return StateOf(h.get(), state);
  }

  std::error_code Compare(const Path& a, const Path& b, Sameness& result) override {
    result = Sameness::Different;
    // A link or folder at `a` is never the copy, and is not followed.
    const DWORD attributes = ::GetFileAttributesW(Long(a).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) return {};
    Handle ha(OpenRead(a));
    if (!ha.ok()) return LastError();
    Handle hb(OpenRead(b));
    if (!hb.ok()) return LastError();
    FileState sa, sb;
    if (auto ec = StateOf(ha.get(), sa)) return ec;
    if (auto ec = StateOf(hb.get(), sb)) return ec;
    if (!sa.regular) return {};
    if (!sb.regular) return FileProblem::NotRegularFile;
    if (sa.SameFile(sb)) {
      result = Sameness::SameFile;
      return {};
    }
    if (sa.size != sb.size) return {};
    constexpr DWORD kChunk = 1 << 18;
    std::unique_ptr<char[]> ba(new char[kChunk]), bb(new char[kChunk]);
    for (;;) {
      DWORD na = 0, nb = 0;
      if (!::ReadFile(ha.get(), ba.get(), kChunk, &na, nullptr)) return LastError();
      if (!::ReadFile(hb.get(), bb.get(), kChunk, &nb, nullptr)) return LastError();
      if (na != nb || std::memcmp(ba.get(), bb.get(), na) != 0) return {};
      if (na == 0) break;
    }
    result = Sameness::SameContent;
    return {};
  }

  std::error_code Digest(const Path& path, Hash128& digest) override {
    Handle h(OpenRead(path));
    if (!h.ok()) return LastError();
    FileState state;
    if (auto ec = StateOf(h.get(), state)) return ec;
    if (!state.regular) return FileProblem::NotRegularFile;
    constexpr DWORD kChunk = 1 << 18;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    ContentHasher hash;
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h.get(), buffer.get(), kChunk, &n, nullptr)) return LastError();
      if (n == 0) break;
      hash.Add(buffer.get(), n);
    }
    digest = hash.Value();
    return {};
  }

  std::error_code Flush(const Path&, const std::vector<Path>& files) override {
    // No volume-wide flush for an unprivileged user: one per file.
    for (const auto& f : files) {
      Handle h(::CreateFileW(Long(f).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
      if (!h.ok()) return LastError();
      if (!::FlushFileBuffers(h.get())) return LastError();
    }
    return {};
  }

  std::error_code Remove(const Path& path) override {
    return ::DeleteFileW(Long(path).c_str()) ? std::error_code{} : LastError();
  }

  std::error_code SetModified(const Path& path, std::int64_t ticks) override {
    Handle h(::CreateFileW(Long(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) return LastError();
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xffffffffu);
    t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return ::SetFileTime(h.get(), nullptr, nullptr, &t) ? std::error_code{} : LastError();
  }

  std::error_code RemoveFolder(const Path& path) override {
    if (::RemoveDirectoryW(Long(path).c_str())) return {};
    if (::GetLastError() == ERROR_DIR_NOT_EMPTY) return std::make_error_code(std::errc::directory_not_empty);
    return LastError();
  }

  std::error_code CreateLog(const Path& path, std::unique_ptr<LogFile>& log) override {
    HANDLE h = ::CreateFileW(Long(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    log = win::AppendLog(h);
    return {};
  }

  std::error_code LockFolder(const Path& path, std::unique_ptr<FolderLock>& lock) override {
    // A named semaphore per folder: no file is left in the output, and it
    // goes with the last handle when every holder has ended, however.
    // Named after the folder's final path, so that links and letter case
    // lead to one name.
    Handle dir(::CreateFileW(Long(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!dir.ok()) return LastError();
    std::wstring final(32768, L'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(dir.get(), final.data(), static_cast<DWORD>(final.size()), 0);
    final = n > 0 && n < final.size() ? final.substr(0, n) : Long(path);
    ::CharUpperBuffW(final.data(), static_cast<DWORD>(final.size()));
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const wchar_t c : final) {
      hash ^= static_cast<std::uint16_t>(c);
      hash *= 1099511628211ull;
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\brindlecot-output-%016llx", static_cast<unsigned long long>(hash));
    HANDLE h = ::CreateSemaphoreW(nullptr, 1, 1, name);
    if (!h) return LastError();
    auto held = std::make_unique<HeldSemaphore>(h);
    const DWORD got = ::WaitForSingleObject(h, 0);
    if (got == WAIT_TIMEOUT) return make_error_code(FileProblem::InUse);
    if (got != WAIT_OBJECT_0) return LastError();
    held->owned = true;
    lock = std::move(held);
    return {};
  }
  // NTFS looks names up without regard to case for Windows programs (a
  // folder may be made case-sensitive, rarely); FAT and exFAT always do.
  bool IgnoresCase(const Path&) override { return true; }

  Abilities AbilitiesOf(const Path& folder, bool mayWrite) override { return abilities_.Of(folder, mayWrite); }

  std::error_code OpenToRead(const Path& path, std::unique_ptr<ReadableFile>& file) override {
    HANDLE raw = OpenRead(path);
    if (raw == INVALID_HANDLE_VALUE) return LastError();
    Handle h(raw);
    FileState st;
    if (auto ec = StateOf(raw, st)) return ec;
    if (!st.regular) return FileProblem::NotRegularFile;
    // The one owner of the handle from here.
    static_cast<void>(h.release());
    file = win::OffsetReader(raw, st.size);
    return {};
  }

  std::error_code ReadAll(const Path& path, std::string& content) override {
    Handle h(OpenRead(path));
    if (!h.ok()) return LastError();
    content.clear();
    std::unique_ptr<char[]> buffer(new char[1 << 18]);
    for (;;) {
      DWORD n = 0;
      if (!::ReadFile(h.get(), buffer.get(), 1 << 18, &n, nullptr)) return LastError();
      if (n == 0) return {};
      content.append(buffer.get(), n);
    }
  }

 private:
  win::AbilitiesCache abilities_;
};

}  // namespace

std::int64_t UnixSeconds(std::int64_t ticks) {
  // 100-nanosecond ticks since 1601.
  constexpr std::int64_t kTo1970 = 116444736000000000;
  const std::int64_t t = ticks - kTo1970;
  return t >= 0 ? t / 10000000 : -((-t + 9999999) / 10000000);
}

FileSystem& Native() {
  static WinFileSystem fs;
  return fs;
}

}  // namespace fsys
