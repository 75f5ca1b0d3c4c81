#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/FileHandler.h"
#include "engine/fs/FileSystem.h"
#include "support/TempTree.h"

namespace {

using support::TempDir;

using support::Native;

// Listings in a fixed order, to pin down the walk's order.
class ListingFs : public fsys::FileSystem {
 public:
  // folder -> entries in listing order; a trailing "/" marks a folder.
  std::map<Path, std::vector<std::string>> folders;

  std::error_code List(const Path& folder, const std::function<void(const fsys::DirEntry&)>& each) override {
    const auto it = folders.find(folder);
    if (it == folders.end()) return std::make_error_code(std::errc::no_such_file_or_directory);
    for (const auto& e : it->second) {
      const bool isFolder = e.back() == '/';
      const Path name = pathtext::FromUtf8(isFolder ? e.substr(0, e.size() - 1) : e);
      each({name, isFolder ? fsys::EntryType::Folder : fsys::EntryType::File});
    }
    return {};
  }
  bool IsFolder(const Path&) override { return false; }
  std::error_code MakeFolder(const Path&) override { return Unused(); }
  std::error_code RenameNoReplace(const Path&, const Path&) override { return Unused(); }
  std::error_code Link(const Path&, const Path&) override { return Unused(); }
  std::error_code CopyNew(const Path&, const Path&, std::uint64_t&, const fsys::CopyOptions&) override {
    return Unused();
  }
  std::error_code Stat(const Path&, fsys::FileState&) override { return Unused(); }
  std::error_code Compare(const Path&, const Path&, fsys::Sameness&) override { return Unused(); }
  std::error_code Digest(const Path&, Hash128&) override { return Unused(); }
  std::error_code Flush(const Path&, const std::vector<Path>&) override { return Unused(); }
  std::error_code Remove(const Path&) override { return Unused(); }

 private:
  static std::error_code Unused() { return std::make_error_code(std::errc::operation_not_permitted); }
};

// Files the rule passes over are counted by extension as written, in the
// same walk; the switches widen what is collected.
TEST(Scan, CountsWhatItLeavesByExtension) {
  ListingFs fs;
  fs.folders[Native("in")] = {"a.jpg", "B.JPG", "c.JPG", "notes", "s/"};
  fs.folders[Native("in/s")] = {"d.heic", "e.HEIC", "f.tar.gz", ".hidden", "g.Mp4"};
  fsys::ScopedFileSystem use(fs);
  FileHandler plain(Native("in"), Native("out"));
  plain.KeepSkippedFiles(true);
  plain.StartExplore();
  EXPECT_EQ(plain.Files().size(), 1u);
  const std::unordered_map<Path, std::size_t> expected{{Native(".JPG"), 2}, {Native(""), 1}, {Native(".heic"), 1},
                                                       {Native(".HEIC"), 1}, {Native(".gz"), 1},
                                                       {Native(".hidden"), 1}, {Native(".Mp4"), 1}};
  EXPECT_EQ(plain.Skipped(), expected);
  EXPECT_EQ(plain.SkippedFiles().size(), 8u);

  CollectOptions wide;
  wide.ignoreCase = true;
  wide.extra = {{Native("heic"), MediaKind::Image}};
  FileHandler more(Native("in"), Native("out"), wide);
  more.StartExplore();
  EXPECT_EQ(more.Files().size(), 6u);
  const std::unordered_map<Path, std::size_t> left{{Native(""), 1}, {Native(".gz"), 1}, {Native(".hidden"), 1}};
  EXPECT_EQ(more.Skipped(), left);
  EXPECT_TRUE(more.SkippedFiles().empty());  // not kept unless asked
}

TEST(Scan, DepthFirstFilesBeforeSubfoldersLastListedFirst) {
  ListingFs fs;
  fs.folders[Native("in")] = {"a.jpg", "s1/", "s2/"};
  fs.folders[Native("in/s1")] = {"b.jpg"};
  fs.folders[Native("in/s2")] = {"c.jpg", "t/", "z.png"};
  fs.folders[Native("in/s2/t")] = {"d.jpg"};
  fsys::ScopedFileSystem use(fs);
  FileHandler handler(Native("in"), Native("out"));
  handler.StartExplore();
  const std::vector<Path> expected = {Native("in/a.jpg"), Native("in/s2/c.jpg"), Native("in/s2/z.png"),
                                      Native("in/s2/t/d.jpg"), Native("in/s1/b.jpg")};
  EXPECT_EQ(handler.Files(), expected);

  // The walk leaves the handler ready for another one, which appends again.
  handler.StartExplore();
  EXPECT_EQ(handler.Files().size(), 2 * expected.size());
}

TEST(Scan, InputFolderEndingInSeparatorIsJoinedOnce) {
  ListingFs fs;
  fs.folders[Native("in/")] = {"a.jpg", "s/"};
  fs.folders[Native("in/s")] = {"b.mov"};
  fsys::ScopedFileSystem use(fs);
  FileHandler handler(Native("in/"), Native("out"));
  handler.StartExplore();
  EXPECT_EQ(handler.Files(), (std::vector<Path>{Native("in/a.jpg"), Native("in/s/b.mov")}));
}

TEST(Scan, CollectsTheSixLowerCaseExtensionsOnly) {
  TempDir in;
  support::MakeTree(in.path(), {
                                   {"photo.jpg", ""},
                                   {"clip.mp4", ""},
                                   {"a.png", ""},
                                   {"b.mov", ""},
                                   {"c.avi", ""},
                                   {"d.wmv", ""},
                                   {"backup.tar.png", ""},  // only the last "." counts
                                   {".jpg", ""},            // the whole name is the extension
                                   {".hidden.mp4", ""},
                                   {"upper/photo.JPG", ""},  // a folder of its own, for Windows
                                   {"upper/clip.MP4", ""},
                                   {"photo.jpeg", ""},
                                   {"photo.jpg.txt", ""},
                                   {"notes", ""},
                                   {"x.jpg/notes", ""},     // a folder named like media
                                   {"x.jpg/deep/e.jpg", ""},
                                   {"empty/", ""},
                               });
  FileHandler handler(in.path().native(), in.native("out"));
  handler.StartExplore();
  std::vector<Path> got = handler.Files();
  std::sort(got.begin(), got.end());
  std::vector<Path> expected;
  for (const char* rel : {"photo.jpg", "clip.mp4", "a.png", "b.mov", "c.avi", "d.wmv", "backup.tar.png", ".jpg",
                          ".hidden.mp4", "x.jpg/deep/e.jpg"})
    expected.push_back(in.native(rel));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
}

TEST(Scan, NoMediaGivesAnEmptyList) {
  TempDir in;
  support::MakeTree(in.path(), {{"readme.txt", "x"}, {"sub/deeper/", ""}});
  FileHandler handler(in.path().native(), in.native("out"));
  EXPECT_NO_THROW(handler.StartExplore());
  EXPECT_TRUE(handler.Files().empty());
}

TEST(Scan, ListingFailureNamesTheFolder) {
  ListingFs fs;
  fs.folders[Native("in")] = {"a.jpg", "gone/"};
  fsys::ScopedFileSystem use(fs);
  FileHandler handler(Native("in"), Native("out"));
  try {
    handler.StartExplore();
    FAIL() << "no error";
  } catch (const FileOperationError& e) {
    EXPECT_EQ(e.Operation(), FileOperation::List);
    EXPECT_EQ(e.FilePath(), Native("in/gone"));
    EXPECT_EQ(e.Reason(), std::errc::no_such_file_or_directory);
  }
}

// A junk folder is listed only to count the files in it, media or not,
// which are left under the name of the top junk folder, each once; junk
// names are left where they stand; elsewhere, what the run would not
// collect anyway is counted by extension as ever. A junk folder that cannot
// be listed is told, and passed over.
TEST(Scan, SkipJunkLeavesJunkAndCountsItByWhy) {
  ListingFs fs;
  fs.folders[Native("in")] = {"IMG_0001.jpg", "SYNOPHOTO_THUMB_S.jpg", ".trashed-1718000000-IMG_1.jpg", "@eaDir/",
                              "#recycle/", "$Recycle.Bin/", "photos/", ".thumbnails/", "notes.txt", ".nomedia"};
  fs.folders[Native("in/@eaDir")] = {"IMG_0001.jpg/"};
  fs.folders[Native("in/@eaDir/IMG_0001.jpg")] = {"SYNOPHOTO_THUMB_XL.jpg", "SYNOPHOTO_THUMB_M.jpg",
                                                  "SYNOINDEX_MEDIA_INFO"};
  fs.folders[Native("in/#recycle")] = {"old.jpg", "deep/"};
  fs.folders[Native("in/#recycle/deep")] = {"older.mp4", ".thumbnails/"};
  fs.folders[Native("in/#recycle/deep/.thumbnails")] = {"t.jpg"};
  fs.folders[Native("in/photos")] = {"b.jpg", ".Statuses/"};
  fs.folders[Native("in/photos/.Statuses")] = {"s.jpg", "s.mp4", "s.txt"};
  fs.folders[Native("in/.thumbnails")] = {"1.jpg", ".thumbdata4--1967290299"};
  // in/$Recycle.Bin cannot be listed, as Windows keeps it from other users.
  fsys::ScopedFileSystem use(fs);

  CollectOptions options;
  options.skipJunk = true;
  FileHandler handler(Native("in"), Native("out"), options);
  handler.KeepSkippedFiles(true);
  handler.StartExplore();
  EXPECT_EQ(handler.Files(), (std::vector<Path>{Native("in/IMG_0001.jpg"), Native("in/photos/b.jpg")}));
  const std::unordered_map<std::string, std::size_t> junk{
      {"in @eaDir", 3},      {"in #recycle", 3},        {"in .Statuses", 3},
      {"in .thumbnails", 2}, {"Synology thumbnail", 1}, {"Android trash", 1}};
  EXPECT_EQ(handler.Left().JunkCounts(), junk);
  EXPECT_EQ(handler.Left().Held().size(), 13u);
  EXPECT_EQ(handler.Skipped(), (std::unordered_map<Path, std::size_t>{{Native(".nomedia"), 1}, {Native(".txt"), 1}}));
  EXPECT_EQ(handler.SkippedFiles(), (std::vector<Path>{Native("in/notes.txt"), Native("in/.nomedia")}));
  EXPECT_EQ(handler.Left().UnreadJunkFolders(), (std::vector<Path>{Native("in/$Recycle.Bin")}));
  EXPECT_EQ(handler.Left().Excluded(), 0u);

  // Without the switch every folder is entered, and one that cannot be
  // listed ends the scan, as it always has.
  FileHandler plain(Native("in"), Native("out"));
  EXPECT_THROW(plain.StartExplore(), FileOperationError);
  // Listed before it: in, in/.thumbnails, in/photos, in/photos/.Statuses.
  EXPECT_EQ(plain.Files().size(), 7u);
}

TEST(Scan, AnInputFolderNamedLikeJunkIsWalked) {
  ListingFs fs;
  fs.folders[Native("home/.photos")] = {"a.jpg", "s/"};
  fs.folders[Native("home/.photos/s")] = {"b.jpg"};
  fsys::ScopedFileSystem use(fs);
  CollectOptions options;
  options.skipJunk = true;
  FileHandler handler(Native("home/.photos"), Native("out"), options);
  handler.StartExplore();
  EXPECT_EQ(handler.Files(), (std::vector<Path>{Native("home/.photos/a.jpg"), Native("home/.photos/s/b.jpg")}));
}

// --exclude matches the path below INPUT with "/" between its folders, on
// Windows too; a file that is junk as well counts as junk.
TEST(Scan, ExcludeLeavesTheFilesItsPatternsMatch) {
  ListingFs fs;
  fs.folders[Native("in/")] = {"a.jpg", "a.tmp.jpg", "Thumbs/", "DCIM/"};
  fs.folders[Native("in/Thumbs")] = {"t.jpg", "notes.txt"};
  fs.folders[Native("in/DCIM")] = {"b.jpg", "b.tmp.jpg", "Thumbs/", "SYNOPHOTO_THUMB_B.jpg"};
  fs.folders[Native("in/DCIM/Thumbs")] = {"t2.jpg"};
  fsys::ScopedFileSystem use(fs);
  CollectOptions options;
  std::string why;
  for (const char* text : {"**/Thumbs/**", "*.tmp.jpg", "/a.jpg", "SYNO*"})
    options.exclude.push_back(*glob::Pattern::Parse(text, why));

  FileHandler handler(Native("in/"), Native("out"), options);
  handler.KeepSkippedFiles(true);
  handler.StartExplore();
  EXPECT_EQ(handler.Files(), (std::vector<Path>{Native("in/DCIM/b.jpg")}));
  EXPECT_EQ(handler.Left().Excluded(), 6u);
  std::vector<Path> held;
  for (const scan::HeldFile& f : handler.Left().Held()) {
    EXPECT_TRUE(f.excluded);
    held.push_back(f.path);
  }
  std::sort(held.begin(), held.end());
  std::vector<Path> expected;
  for (const char* rel : {"a.jpg", "a.tmp.jpg", "Thumbs/t.jpg", "DCIM/b.tmp.jpg", "DCIM/Thumbs/t2.jpg",
                          "DCIM/SYNOPHOTO_THUMB_B.jpg"})
    expected.push_back(Native(std::string("in/") + rel));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(held, expected);
  EXPECT_EQ(handler.Skipped(), (std::unordered_map<Path, std::size_t>{{Native(".txt"), 1}}));

  options.skipJunk = true;
  FileHandler both(Native("in/"), Native("out"), options);
  both.StartExplore();
  EXPECT_EQ(both.Files(), (std::vector<Path>{Native("in/DCIM/b.jpg")}));
  EXPECT_EQ(both.Left().Excluded(), 5u);
  EXPECT_EQ(both.Left().JunkCounts(), (std::unordered_map<std::string, std::size_t>{{"Synology thumbnail", 1}}));
}

TEST(Scan, MissingInputFolderFails) {
  TempDir base;
  FileHandler handler(base.native("nope"), base.native("out"));
  EXPECT_THROW(handler.StartExplore(), FileOperationError);
}

#ifndef _WIN32
TEST(Scan, LinksAreNeitherFollowedNorCollected) {
  TempDir in, outside;
  support::MakeTree(outside.path(), {{"far.jpg", ""}});
  support::MakeTree(in.path(), {{"a.jpg", ""}, {"sub/b.jpg", ""}});
  std::filesystem::create_directory_symlink(in.path(), in.path() / "sub" / "loop");
  std::filesystem::create_directory_symlink(outside.path(), in.path() / "away");
  std::filesystem::create_symlink(in.path() / "a.jpg", in.path() / "link.jpg");
  FileHandler handler(in.path().native(), outside.native("out"));
  handler.StartExplore();
  std::vector<Path> got = handler.Files();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<Path>{in.native("a.jpg"), in.native("sub/b.jpg")}));
}
#endif

}  // namespace
