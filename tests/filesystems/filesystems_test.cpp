// brindlecot-sort run on the file systems users sort from and to, mounted
// through FUSE by mounts.sh: a camera card's exFAT and FAT32, NTFS drives
// (ntfs-3g, and lowntfs-3g ignoring case as Windows does), a NAS over sshfs.
// Each file system is INPUT (a card's tree into the temporary folder's
// disk), OUTPUT (a phone's tree from that disk into it) and both (within
// one mount); "local" is the temporary folder's disk within itself, the
// same checks where nothing is unusual. Skipped unless BRINDLECOT_MOUNTS
// names the list of mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "Mounts.h"
#include "safety/SafetyChecks.h"
#include "support/Spawn.h"
#include "support/TempTree.h"

namespace {

using namespace filesystems;
using nlohmann::json;
using safety::ReadFile;
using safety::Show;
using std::chrono::nanoseconds;

// ---- photos with a date taken ----

// A JPEG whose EXIF says it was taken at `taken` ("YYYY:MM:DD HH:MM:SS"),
// made distinct by `label` and filled to about `size` bytes with comment
// segments.
std::string Jpeg(const std::string& taken, const std::string& label, std::size_t size = 0) {
  auto u16 = [](std::size_t v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; };
  auto u32 = [&](std::size_t v) { return u16(v >> 16) + u16(v & 0xFFFF); };
  auto entry = [&](int tag, int type, std::size_t count, std::size_t value) {
    return u16(static_cast<std::size_t>(tag)) + u16(static_cast<std::size_t>(type)) + u32(count) + u32(value);
  };
  // Big-endian TIFF: IFD0 at 8 points to the EXIF IFD at 26, whose
  // DateTimeOriginal text stands at 44.
  std::string tiff = std::string("MM\0*", 4) + u32(8);
  tiff += u16(1) + entry(0x8769, 4, 1, 26) + u32(0);
  tiff += u16(1) + entry(0x9003, 2, 20, 44) + u32(0);
  tiff += taken.substr(0, 19) + std::string(1, '\0');
  const std::string app1 = std::string("Exif\0\0", 6) + tiff;
  std::string jpeg = "\xFF\xD8\xFF\xE1" + u16(app1.size() + 2) + app1;
  std::string fill = safety::MakeContent(label, std::max(size, label.size() + 1));
  for (std::size_t at = 0; at < fill.size(); at += 60000) {
    const std::string part = fill.substr(at, 60000);
    jpeg += "\xFF\xFE" + u16(part.size() + 2) + part;
  }
  return jpeg + "\xFF\xD9";
}

// ---- trees ----

struct File {
  std::string rel;
  std::string content;
  bool collected;  // the run takes it (--library): media and their sidecars
};

// A camera card: photos across two months, a sidecar, a video dated by its
// modification time, and the printer file a camera leaves, which stays.
std::vector<File> CardTree(std::size_t photoSize = 0, int photos = 4) {
  std::vector<File> files;
  for (int i = 1; i <= photos; ++i) {
    char name[64], taken[32];
    std::snprintf(name, sizeof name, "DCIM/100CANON/IMG_%04d.JPG", i);
    std::snprintf(taken, sizeof taken, "2023:%02d:%02d 10:%02d:00", i <= photos / 2 ? 8 : 9, 1 + i % 27, i % 60);
    files.push_back({name, Jpeg(taken, name, photoSize * static_cast<std::size_t>(1 + i % 3)), true});
  }
  files.push_back({"DCIM/100CANON/IMG_0002.xmp",
                   "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><!-- rating 5 --></x:xmpmeta>\n", true});
  files.push_back({"DCIM/100CANON/MVI_0100.MOV", safety::MakeContent("MVI_0100", 4 * photoSize + 3000), true});
  files.push_back({"MISC/AUTPRINT.MRK", "[HDR]\nGEN REV = 01.00\n", false});
  return files;
}

// A phone's storage: a camera photo, a video and a WhatsApp photo dated by
// their names, an app's file that stays, and three photos of one day whose
// names differ only in letter case.
std::vector<File> PhoneTree() {
  return {
      {"DCIM/Camera/IMG_20240517_120010.jpg", Jpeg("2024:05:17 12:00:10", "camera"), true},
      {"DCIM/Camera/VID_20240517_130010.mp4", safety::MakeContent("video", 5000), true},
      {"WhatsApp/Media/WhatsApp Images/IMG-20240518-WA0001.jpg", safety::MakeContent("whatsapp", 900), true},
      {"Pictures/a.jpg", Jpeg("2024:06:01 09:00:00", "lower"), true},
      {"Pictures/A.JPG", Jpeg("2024:06:01 09:00:01", "upper"), true},
      {"Pictures/a.JPG", Jpeg("2024:06:01 09:00:02", "mixed"), true},
      {"Android/data/com.example/cache.dat", "cache", false},
  };
}

// Modification times in the past, a fraction of a second apart from the
// grain of any file system, distinct per file: a time not carried along
// is years off.
nanoseconds TimeOf(std::size_t index) {
  return std::chrono::seconds(1694779200 + 3607 * static_cast<long long>(index)) + nanoseconds(123456700);
}

void SetTime(const fs::path& p, nanoseconds t) {
  const timespec at{static_cast<time_t>(t.count() / 1000000000), static_cast<long>(t.count() % 1000000000)};
  const timespec times[2] = {at, at};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << Show(p);
}

void Write(const fs::path& root, const std::vector<File>& files) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path p = root / files[i].rel;
    safety::WriteFile(p, files[i].content);
    SetTime(p, TimeOf(i));
  }
}

// ---- what stands in a tree ----

struct FileState {
  std::string content;
  nanoseconds mtime;
  ino_t inode;
};
struct TreeState {
  std::map<std::string, FileState> files;  // by path below the root, with "/"
  std::set<std::string> folders;
};

TreeState StateOf(const fs::path& root) {
  TreeState s;
  if (!fs::exists(root)) return s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    // A library's own record of its runs stays after their undo, by design.
    if (rel == ".brindlecot") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      s.folders.insert(rel);
    } else {
      s.files[rel] = {ReadFile(it->path()), std::chrono::seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec),
                      st.st_ino};
    }
  }
  return s;
}

std::string Names(const std::set<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += " " + n;
  return text.empty() ? " (none)" : text;
}

// `after` holds what `before` held, byte for byte, with its modification
// times to within `grain`; no file more, no file fewer.
void ExpectSameFiles(const TreeState& before, const TreeState& after, nanoseconds grain, const std::string& what) {
  std::set<std::string> missing, extra, changed, retimed;
  for (const auto& [rel, b] : before.files) {
    const auto a = after.files.find(rel);
    if (a == after.files.end()) {
      missing.insert(rel);
      continue;
    }
    if (a->second.content != b.content) changed.insert(rel);
    const nanoseconds off = a->second.mtime > b.mtime ? a->second.mtime - b.mtime : b.mtime - a->second.mtime;
    if (off >= grain) retimed.insert(rel + " (" + std::to_string(off.count() / 1000000) + " ms off)");
  }
  for (const auto& [rel, a] : after.files)
    if (!before.files.count(rel)) extra.insert(rel);
  EXPECT_TRUE(missing.empty()) << what << ": missing" << Names(missing);
  EXPECT_TRUE(extra.empty()) << what << ": files that were not there before" << Names(extra);
  EXPECT_TRUE(changed.empty()) << what << ": content changed" << Names(changed);
  EXPECT_TRUE(retimed.empty()) << what << ": modification time not kept" << Names(retimed);
}

// ---- where a case runs ----

enum class Role { Input, Output, Both };
const char* RoleName(Role r) { return r == Role::Input ? "INPUT" : r == Role::Output ? "OUTPUT" : "both"; }

// INPUT and OUTPUT folders for a file system in a role, each in a fresh
// folder removed at the end, and a local folder for the journal and logs.
struct Place {
  Place(const Mount& m, Role role)
      : inFs(role == Role::Output ? LocalDisk() : m),
        outFs(role == Role::Input ? LocalDisk() : m),
        inRoot(inFs.path),
        outRoot(outFs.path),
        in(inRoot.path() / "in"),
        out(outRoot.path() / "out"),
        journal(local.path() / "journal.jsonl") {
    fs::create_directories(in);
    fs::create_directories(out);
  }
  // The coarser of the two file systems' time steps.
  nanoseconds Grain() const { return std::max(inFs.timeGrain, outFs.timeGrain); }

  Mount inFs, outFs;
  support::TempDir local, inRoot, outRoot;
  fs::path in, out, journal;
};

std::string Label(const Mount& m, Role role) { return m.name + " as " + RoleName(role); }

// ---- the command ----

struct Ran {
  int code = -1;
  std::string err;
  std::vector<json> files;  // its --json file lines
  std::string Tail() const { return err.size() > 1500 ? "..." + err.substr(err.size() - 1500) : err; }
};

Ran Sort(const std::vector<std::string>& args, const fs::path& logs) {
  static int n = 0;
  const fs::path out = logs / ("out" + std::to_string(++n)), err = logs / ("err" + std::to_string(n));
  Ran r;
  r.code = support::Wait(support::Start(BRINDLECOT_SORT, args, support::Stdio{-1, out}, support::Stdio{-1, err}));
  r.err = ReadFile(err);
  std::istringstream lines(ReadFile(out));
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '{') continue;
    json j = json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.value("type", "") == "file") r.files.push_back(std::move(j));
  }
  return r;
}

// Source -> what the run (or the dry run) does with it: its action and
// where it goes.
std::map<std::string, std::string> Destinations(const Ran& r) {
  std::map<std::string, std::string> m;
  for (const auto& j : r.files) {
    if (!j.contains("destination")) continue;
    const std::string action = j.value("action", "") == "sidecar" ? j.value("placed_as", "") : j.value("action", "");
    m[j.value("source", "")] = action + " -> " + j.value("destination", "");
  }
  return m;
}

// ---- the mounts and what ran on them ----

class FileSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    mounts_ = ReadMounts(why);
    if (mounts_.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (ran_.empty()) return;
    std::cout << "[ ran on   ]";
    for (const auto& [name, roles] : ran_) std::cout << " " << name << " (" << roles << ")";
    std::cout << "\n";
  }
  // The mounts, with the local disk first when `local`.
  std::vector<Mount> Mounts(bool local) const {
    std::vector<Mount> all;
    if (local) all.push_back(LocalDisk());
    all.insert(all.end(), mounts_.begin(), mounts_.end());
    return all;
  }
  void RanOn(const Mount& m, const std::string& what) {
    std::string& roles = ran_[m.name];
    if (roles.find(what) == std::string::npos) roles += (roles.empty() ? "" : ", ") + what;
  }
  static std::vector<Role> Roles(const Mount& m) {
    if (m.name == "local") return {Role::Both};
    return {Role::Input, Role::Output, Role::Both};
  }

 private:
  std::vector<Mount> mounts_;
  std::map<std::string, std::string> ran_;
};

// A card's tree goes where the file system is INPUT, a phone's where it is
// only OUTPUT; OUTPUT holds a photo already, named as one of the card's but
// for letter case.
struct Trees {
  std::vector<File> input;
  std::vector<File> output;
};
Trees TreesFor(Role role) {
  if (role == Role::Output) return {PhoneTree(), {}};
  // Not all lower case: lowntfs-3g's ignore_case shows the card's names so.
  return {CardTree(), {{"2023/08/Img_0001.jpg", Jpeg("2023:08:01 08:00:00", "already in OUTPUT"), false}}};
}

// Every file the run reports placing holds its source's bytes, from the
// tree as it stood before; a run that ended well placed some.
void ExpectArrivedWhole(const Ran& r, const Place& p, const TreeState& inputBefore) {
  int placed = 0;
  for (const auto& j : r.files) {
    if (!j.contains("destination")) continue;
    const fs::path source = j.value("source", ""), dest = j.value("destination", "");
    const auto before = inputBefore.files.find(fs::relative(source, p.in).generic_string());
    if (before == inputBefore.files.end()) {
      ADD_FAILURE() << "reported a source not in INPUT: " << Show(source);
      continue;
    }
    EXPECT_TRUE(ReadFile(dest) == before->second.content) << Show(source) << " did not arrive whole at " << Show(dest);
    ++placed;
  }
  if (r.code == 0) {
    EXPECT_GT(placed, 0) << "the run placed nothing";
  }
}

// ---- the tests ----

// A run with a journal, then its undo: INPUT is back as it was, with its
// modification times, and OUTPUT holds only what it held before.
TEST_F(FileSystems, UndoPutsInputBackAndTakesTheRunOutOfOutput) {
  for (const Mount& m : Mounts(true))
    for (Role role : Roles(m))
      for (bool copy : {false, true}) {
        const std::string label = Label(m, role) + (copy ? ", --copy" : ", move");
        SCOPED_TRACE(label);
        RanOn(m, std::string(RoleName(role)) + (copy ? " copy" : " move"));
        Place p(m, role);
        const Trees trees = TreesFor(role);
        Write(p.in, trees.input);
        Write(p.out, trees.output);
        const TreeState inBefore = StateOf(p.in), outBefore = StateOf(p.out);

        std::vector<std::string> args{"--library", "--json", "--journal", p.journal.string()};
        if (copy) args.push_back("--copy");
        args.insert(args.end(), {p.in.string(), p.out.string()});
        const Ran run = Sort(args, p.local.path());
        EXPECT_EQ(run.code, 0) << label << ": the run failed:\n" << run.Tail();
        ExpectArrivedWhole(run, p, inBefore);

        const Ran undo = Sort({"--undo", p.journal.string()}, p.local.path());
        EXPECT_EQ(undo.code, 0) << label << ": the undo failed:\n" << undo.Tail();
        const TreeState inAfter = StateOf(p.in), outAfter = StateOf(p.out);
        ExpectSameFiles(inBefore, inAfter, p.Grain(), label + ", INPUT after the undo");
        ExpectSameFiles(outBefore, outAfter, nanoseconds(1), label + ", OUTPUT after the undo");
        std::set<std::string> leftFolders;
        for (const auto& f : outAfter.folders)
          if (!outBefore.folders.count(f)) leftFolders.insert(f);
        EXPECT_TRUE(leftFolders.empty()) << label << ": folders the run made, left in OUTPUT" << Names(leftFolders);
        // Within one file system both ways are renames: the very files are back.
        if (role == Role::Both && !copy && m.keepsInodes) {
          std::set<std::string> replaced;
          for (const auto& [rel, b] : inBefore.files) {
            const auto a = inAfter.files.find(rel);
            if (a != inAfter.files.end() && a->second.inode != b.inode) replaced.insert(rel);
          }
          EXPECT_TRUE(replaced.empty()) << label << ": put back as copies, not renamed back" << Names(replaced);
        }
      }
}

// A move within one file system renames: the file arrives whole and keeps
// its inode where the file system shows inodes that last.
TEST_F(FileSystems, MoveWithinOneFileSystemIsARename) {
  for (const Mount& m : Mounts(true)) [&] {
    const std::string label = Label(m, Role::Both);
    SCOPED_TRACE(label);
    RanOn(m, m.keepsInodes ? "inodes kept" : "arrived whole");
    Place p(m, Role::Both);
    Write(p.in, CardTree(20000));
    const TreeState before = StateOf(p.in);
    const Ran run = Sort({"--library", "--json", p.in.string(), p.out.string()}, p.local.path());
    ASSERT_EQ(run.code, 0) << label << ":\n" << run.Tail();
    ExpectArrivedWhole(run, p, before);
    std::set<std::string> copied, left;
    for (const auto& j : run.files) {
      if (!j.contains("destination")) continue;
      const fs::path source = j.value("source", ""), dest = j.value("destination", "");
      const std::string rel = fs::relative(source, p.in).generic_string();
      if (fs::exists(source)) left.insert(rel);
      struct stat st{};
      if (m.keepsInodes && ::stat(dest.c_str(), &st) == 0 && st.st_ino != before.files.at(rel).inode)
        copied.insert(rel);
    }
    EXPECT_TRUE(left.empty()) << label << ": sources left in INPUT" << Names(left);
    EXPECT_TRUE(copied.empty()) << label << ": copied, not renamed (a new inode)" << Names(copied);
  }();
}

// The dry run's destinations are the run's, file for file, and it writes
// nothing; where names differ only in case and the file system ignores
// case, the run numbers the ones that would clash.
TEST_F(FileSystems, DryRunForecastsTheRun) {
  for (const Mount& m : Mounts(true))
    for (Role role : Roles(m)) {
      const std::string label = Label(m, role);
      SCOPED_TRACE(label);
      RanOn(m, RoleName(role));
      Place p(m, role);
      const Trees trees = TreesFor(role);
      Write(p.in, trees.input);
      Write(p.out, trees.output);
      const TreeState inBefore = StateOf(p.in), outBefore = StateOf(p.out);

      const Ran plan = Sort({"--library", "--dry-run", "--json", p.in.string(), p.out.string()}, p.local.path());
      EXPECT_EQ(plan.code, 0) << label << ": the dry run failed:\n" << plan.Tail();
      ExpectSameFiles(inBefore, StateOf(p.in), nanoseconds(1), label + ", INPUT after the dry run");
      ExpectSameFiles(outBefore, StateOf(p.out), nanoseconds(1), label + ", OUTPUT after the dry run");
      EXPECT_EQ(StateOf(p.out).folders, outBefore.folders) << label << ": the dry run made folders";

      const Ran run = Sort({"--library", "--json", p.in.string(), p.out.string()}, p.local.path());
      EXPECT_EQ(run.code, 0) << label << ": the run failed:\n" << run.Tail();
      ExpectArrivedWhole(run, p, inBefore);
      if (run.code != 0) continue;  // said above; what it did not do is no forecast missed
      const auto planned = Destinations(plan), done = Destinations(run);
      EXPECT_EQ(planned, done) << label << ": the dry run forecast other destinations than the run's";

      // Names that clash only where case is ignored: the phone's three
      // photos of one day, the card's photo and OUTPUT's own.
      int numbered = 0, clashing = 0;
      for (const auto& j : run.files) {
        const std::string name = fs::path(j.value("source", "")).filename().string();
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower != "a.jpg" && lower != "img_0001.jpg") continue;
        ++clashing;
        numbered += j.value("action", "") == "renamed";
      }
      const int expected = p.outFs.ignoresCase ? (role == Role::Output ? 2 : 1) : 0;
      EXPECT_EQ(numbered, expected) << label << ": of " << clashing << " names that differ only in case, "
                                    << numbered << " numbered";
    }
}

// SIGKILL at random moments of a run on each file system loses nothing:
// every original is whole in INPUT or OUTPUT after each kill, and the run
// started again ends with each one placed once.
TEST_F(FileSystems, KillAtRandomMomentsLosesNothing) {
  constexpr int kKills = 5;
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::cout << "seed " << seed << "\n";
  for (const Mount& m : Mounts(false))
    for (Role role : Roles(m)) [&] {
      const std::string label = Label(m, role);
      SCOPED_TRACE(label);
      // Photos big enough for a kill to land inside a copy, few enough for
      // FAT's driver.
      const std::vector<File> tree = CardTree(m.name == "fat32" ? 60000 : 150000, 8);
      // Each file under the name the file system shows (lowntfs-3g's
      // ignore_case lists names in lower case).
      auto originalsIn = [&](const fs::path& in) {
        std::map<std::string, std::string> listed;
        for (const auto& [rel, state] : StateOf(in).files) listed[state.content] = rel;
        std::vector<safety::Original> o;
        for (const auto& f : tree) o.push_back({in / listed.at(f.content), f.content, f.collected});
        return o;
      };
      const std::vector<std::string> options{"--library"};
      auto start = [&](const Place& p) {
        std::vector<std::string> args = options;
        args.insert(args.end(), {p.in.string(), p.out.string()});
        return support::Start(BRINDLECOT_SORT, args, p.local.path() / "log");
      };
      // An uninterrupted run gives the time to kill within.
      double runSeconds = 0;
      {
        Place p(m, role);
        Write(p.in, tree);
        const auto t0 = std::chrono::steady_clock::now();
        const int code = support::Wait(start(p));
        runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(code, 0) << label << ": an uninterrupted run failed:\n" << ReadFile(p.local.path() / "log");
      }
      Place p(m, role);
      Write(p.in, tree);
      const auto originals = originalsIn(p.in);
      int killed = 0;
      struct Note {
        std::function<void()> said;
        ~Note() { said(); }
      } note{[&] { RanOn(m, std::string(RoleName(role)) + " " + std::to_string(killed) + " kills"); }};
      for (int attempt = 0;; ++attempt) {
        const bool letFinish = killed == kKills || attempt > 3 * kKills;
        // What is left to move shrinks with each restart.
        std::size_t left = 0, all = 0;
        for (const auto& o : originals) {
          all += o.media;
          left += o.media && fs::exists(o.path);
        }
        const double fraction = std::uniform_real_distribution<>(0, 1)(rng);
        const pid_t pid = start(p);
        if (!letFinish) {
          const double share = std::max(0.2, static_cast<double>(left) / static_cast<double>(all));
          std::this_thread::sleep_for(std::chrono::duration<double>(fraction * share * runSeconds));
          ::kill(pid, SIGKILL);
        }
        const int code = support::Wait(pid);
        // Neither links nor a rename that refuses to replace: a name is
        // taken by a placeholder, which a kill may catch unstamped.
        const bool placeholders = m.name == "exfat" || m.name == "fat32";
        const safety::Whereabouts w = safety::Locate(originals, p.in, p.out, placeholders);
        const std::string when = code < 0 ? " after kill " + std::to_string(killed + 1) : " after a whole run";
        for (const auto& problem : w.problems) ADD_FAILURE() << label << when << ": " << problem;
        bool otherMoved = false;
        for (std::size_t i = 0; i < originals.size(); ++i) {
          if (!originals[i].media && !w.inInput[i]) {
            ADD_FAILURE() << label << when << ": not media, yet moved: " << Show(originals[i].path);
            otherMoved = true;
          }
        }
        if (!w.problems.empty() || otherMoved) return;  // the next file system
        if (code < 0) {
          ++killed;
          continue;
        }
        ASSERT_EQ(code, 0) << label << ": the run after " << killed << " kills failed:\n"
                           << ReadFile(p.local.path() / "log");
        if (!letFinish) continue;  // ended before the kill
        for (std::size_t i = 0; i < originals.size(); ++i) {
          if (!originals[i].media) continue;
          EXPECT_EQ(w.inOutput.count(i), 1u) << label << ": placed " << w.inOutput.count(i) << " times after "
                                             << killed << " kills: " << Show(originals[i].path);
          EXPECT_FALSE(w.inInput[i]) << label << ": source left after the whole run: " << Show(originals[i].path);
        }
        break;
      }
    }();
}

}  // namespace
