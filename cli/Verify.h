#pragma once
// A library checked against the hash lists of the runs recorded in it:
// every file a run placed (and no undo took back) read and hashed again.
// A file missing whose content stands elsewhere below OUTPUT (the user
// moved or renamed it) is named where one walk of OUTPUT finds it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/FileSystem.h"
#include "engine/fs/Hash128.h"

namespace cli {

// One file a hash list names, and what was found of it.
struct VerifiedFile {
  enum class State { Intact, Missing, Changed, Unreadable };
  std::string path;                   // below OUTPUT, UTF-8 with `/`, as the list writes it
  Hash128 recorded;                   // the list's hash
  std::size_t run = 0;                // among the runs checked, the one whose line stands
  std::optional<std::uint64_t> size;  // the run's journal's, where it tells one (read for files not intact)
  bool checked = false;                // false where the check stopped before it
  State state = State::Intact;
  std::uint64_t foundSize = 0;        // Changed: the file's size now
  std::optional<Hash128> found;       // Changed with its recorded size: its hash now
  std::string why;                    // Unreadable: the reason
  std::string movedTo;                // Missing: where its content stands now, "" for nowhere found
};

// What a hash list or journal held that could not be used.
struct ListTrouble {
  std::string list;  // the file, for messages
  std::string what;
  bool fatal = false;  // the list could not be read: its files are unchecked
};

struct Verification {
  std::size_t runs = 0;  // runs checked (not undone)
  std::vector<VerifiedFile> files;  // by path
  std::vector<ListTrouble> troubles;
  std::uint64_t bytes = 0;  // read
  bool stopped = false;
};

// What a running check has done so far, for a progress line.
struct VerifyProgress {
  // Set before: the files' sizes summed (a stat each) before they are read,
  // for a line that shows the bytes left.
  bool sized = false;
  std::atomic<std::size_t> total{0};      // known once the lists are read
  std::atomic<std::uint64_t> totalBytes{0};  // where sized
  std::atomic<std::size_t> done{0};
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<bool> walking{false};        // looking for the missing ones' content
};

// Checks the library `output` (which has recorded runs), `threads` files at
// a time; `stop` asked between files. Throws nothing: what cannot be read is
// told in the result.
Verification VerifyLibrary(const Path& output, unsigned threads, VerifyProgress& progress,
                           const std::function<bool()>& stop);

// The files to read at once for a check: one a core (at most 16) where the
// file system takes calls from several threads, else one.
unsigned VerifyThreads();

}  // namespace cli
