// Makes the trees that bench/run.sh sorts.
//   bench_tree small DIR COUNT [BYTES]  phone-like: 20 files a folder, WhatsApp and
//                                       camera names, 1 video in 10 (BYTES: 4096)
//   bench_tree jpg DIR COUNT            as small, every file a real JPEG
//   bench_tree sidecars DIR COUNT       as small, and an XMP sidecar (NAME.xmp)
//                                       beside every 10th photo
//   bench_tree large DIR COUNT MIB      camera videos of MIB MiB each
//   bench_tree scan DIR COUNT           COUNT entries (folders and files), 1 in
//                                       1000 files a photo, the rest empty non-media
//   bench_tree samename DIR COUNT       COUNT folders each holding a different
//                                       4 KiB photo.jpg, as exports often name them
//   bench_tree exif DIR COUNT           a camera's card: 4 KiB JPEGs named
//                                       DSC_nnnnn.jpg, each with an Exif
//                                       DateTimeOriginal; file times a month later
//   bench_tree raw DIR COUNT [BYTES]    a camera's uncompressed raws: DSC_nnnnn.NEF,
//                                       500 a folder, every one of BYTES (16384),
//                                       each of other bytes
//   bench_tree library DIR COUNT [SALT] a photo library in YYYY/MM folders, each
//                                       file of its own size, mostly a hole; with
//                                       SALT, a batch of new files for it
//   bench_tree pairs DIR COUNT          a camera shooting RAW+JPEG: COUNT pairs
//                                       IMG_nnnn.CR2 + IMG_nnnn.JPG, 1000 a folder
// Every file name but samename's is unique in its tree; each file's time is
// its name's date (exif's: the month after the date taken). The time of day
// is noon, and in the phone-like trees (small, jpg, sidecars) and pairs the
// minutes and seconds past it differ among the files of one date, so that
// names made from the date and time are as distinct as a camera's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_tree: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void MakeFolders(const std::string& path) {
  for (std::size_t at = 1;; ++at) {
    at = path.find('/', at);
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) Fail("mkdir " + part);
    if (at == std::string::npos) return;
  }
}

struct Date {
  int year, month, day;
};

Date DateOf(long k) {
  return {2015 + static_cast<int>(k % 10), 1 + static_cast<int>(k / 10 % 12), 1 + static_cast<int>(k / 120 % 28)};
}

// `pastNoon`: seconds after 12:00, below an hour, so that the day stays the
// same in every time zone from UTC-12 to UTC+11.
void WriteFile(const std::string& path, const std::vector<char>& content, Date d, long pastNoon = 0) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + path);
  for (std::size_t done = 0; done < content.size();) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) Fail("write " + path);
    done += static_cast<std::size_t>(n);
  }
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = 12;
  tm.tm_min = static_cast<int>(pastNoon / 60 % 60);
  tm.tm_sec = static_cast<int>(pastNoon % 60);
  const timespec times[2] = {{::timegm(&tm), 0}, {::timegm(&tm), 0}};
  if (::futimens(fd, times) != 0) Fail("futimens " + path);
  if (::close(fd) != 0) Fail("close " + path);
}

// A 1x1 JPEG; a comment segment after its start pads it to any size.
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
    0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10, 0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10,
    0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23, 0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33,
    0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40, 0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67,
    0x68, 0x67, 0x3e, 0x4d, 0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00,
    0x01, 0x00, 0x01, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01,
    0x00, 0x00, 0x3f, 0x00, 0x40, 0x7f, 0xff, 0xd9};

std::uint64_t gRandom = 0x9e3779b97f4a7c15ULL;

void FillRandom(std::vector<char>& v) {
  for (std::size_t i = 0; i + 8 <= v.size(); i += 8) {
    gRandom ^= gRandom << 13;
    gRandom ^= gRandom >> 7;
    gRandom ^= gRandom << 17;
    std::memcpy(v.data() + i, &gRandom, 8);
  }
}

// An Exif APP1 segment whose Exif IFD holds DateTimeOriginal `d`, as a
// camera writes it (little-endian TIFF, IFD0 pointing to the Exif IFD).
std::vector<char> ExifSegment(Date d) {
  char date[20];
  std::snprintf(date, sizeof date, "%04d:%02d:%02d 12:34:56", d.year, d.month, d.day);
  const unsigned char tiff[] = {
      'I', 'I', 42, 0, 8, 0, 0, 0,                               // header, IFD0 at 8
      1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,  // IFD0: Exif IFD at 26
      1, 0, 0x03, 0x90, 2, 0, 20, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0,  // Exif IFD: DateTimeOriginal at 44
  };
  std::vector<char> out = {static_cast<char>(0xff), static_cast<char>(0xe1), 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  // Room for the whole at once: GCC 12 -O3 warns falsely (-Warray-bounds)
  // of an insert that grows the vector.
  out.reserve(out.size() + sizeof tiff + sizeof date);
  out.insert(out.end(), tiff, tiff + sizeof tiff);
  out.insert(out.end(), date, date + sizeof date);  // with its NUL
  out[2] = static_cast<char>((out.size() - 2) >> 8);
  out[3] = static_cast<char>((out.size() - 2) & 0xff);
  return out;
}

// A JPEG of exactly `size` bytes (at least its bare size plus 4, plus the
// Exif segment if given), varied by `k`.
std::vector<char> JpegOf(std::size_t size, long k, const std::vector<char>& exif = {}) {
  std::vector<char> out;
  out.reserve(size);  // as above
  out.assign(kJpeg, kJpeg + 2);
  out.insert(out.end(), exif.begin(), exif.end());
  const std::size_t pad = size - sizeof kJpeg - 4 - exif.size();
  out.push_back(static_cast<char>(0xff));
  out.push_back(static_cast<char>(0xfe));
  out.push_back(static_cast<char>((pad + 2) >> 8));
  out.push_back(static_cast<char>((pad + 2) & 0xff));
  std::vector<char> comment(pad);
  FillRandom(comment);
  for (auto& c : comment) c = static_cast<char>('a' + (static_cast<unsigned char>(c) + k) % 26);
  out.insert(out.end(), comment.begin(), comment.end());
  out.insert(out.end(), kJpeg + 2, kJpeg + sizeof kJpeg);
  return out;
}

// An editor's XMP sidecar, as darktable or Lightroom writes beside a photo.
std::vector<char> XmpOf(Date d) {
  char text[512];
  const int n = std::snprintf(text, sizeof text,
                              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                              "  <rdf:Description rdf:about=\"\" xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"\n"
                              "    exif:DateTimeOriginal=\"%04d-%02d-%02dT12:34:56\"/>\n"
                              " </rdf:RDF>\n"
                              "</x:xmpmeta>\n",
                              d.year, d.month, d.day);
  return std::vector<char>(text, text + n);
}

// `sidecars`: an XMP beside every 10th photo (the first of each ten files).
void Phone(const std::string& root, long count, std::size_t bytes, bool jpgOnly, bool sidecars = false) {
  constexpr long kPerFolder = 20;
  const long folders = count / kPerFolder > 0 ? count / kPerFolder : 1;
  std::vector<char> content(bytes);
  long k = 0;
  for (long f = 0; f < folders; ++f) {
    const bool whatsapp = f % 2 == 0;
    char folder[128];
    std::snprintf(folder, sizeof folder, "%s/f%05ld", whatsapp ? "WhatsApp/Media/WhatsApp Images" : "DCIM/Camera", f);
    const std::string dir = root + "/" + folder;
    MakeFolders(dir);
    const long end = f + 1 == folders ? count : k + kPerFolder;
    for (; k < end; ++k) {
      const Date d = DateOf(k);
      const bool video = !jpgOnly && k % 10 == 9;
      char name[128];
      if (whatsapp)
        std::snprintf(name, sizeof name, "%s-%04d%02d%02d-WA%ld.%s", video ? "VID" : "IMG", d.year, d.month, d.day, k,
                      video ? "mp4" : "jpg");
      else
        std::snprintf(name, sizeof name, "%s_%04d%02d%02d_%02ld%02ld%02ld_%ld.%s", video ? "VID" : "IMG", d.year,
                      d.month, d.day, k / 3600 % 24, k / 60 % 60, k % 60, k, video ? "mp4" : "jpg");
      if (bytes == 0) {
        content.clear();
      } else if (!video && bytes >= sizeof kJpeg + 4) {
        content = JpegOf(bytes, k);
      } else {
        FillRandom(content);
      }
      // The files of one date are 3360 apart in k: k % 3600 tells them apart
      // up to 50,400 files.
      WriteFile(dir + "/" + name, content, d, k % 3600);
      if (sidecars && k % 10 == 0) {
        std::string xmp = name;
        xmp.replace(xmp.rfind('.'), std::string::npos, ".xmp");
        WriteFile(dir + "/" + xmp, XmpOf(d), d, k % 3600);
      }
    }
  }
}

void Large(const std::string& root, long count, long mib) {
  std::vector<char> content(static_cast<std::size_t>(mib) << 20);
  for (long k = 0; k < count; ++k) {
    const std::string dir = root + "/DCIM/Camera/part" + std::to_string(k % 4);
    MakeFolders(dir);
    const Date d = DateOf(k);
    char name[64];
    std::snprintf(name, sizeof name, "VID_%04d%02d%02d_1200%02ld.mp4", d.year, d.month, d.day, k % 100);
    FillRandom(content);
    WriteFile(dir + "/" + name, content, d);
  }
}

void Scan(const std::string& root, long entries) {
  constexpr long kFilesPerFolder = 14, kFoldersPerTop = 1000;
  const std::vector<char> empty;
  long made = 0, file = 0;
  for (long leaf = 0; made < entries; ++leaf) {
    if (leaf % kFoldersPerTop == 0) ++made;  // the top folder
    const std::string dir = root + "/t" + std::to_string(leaf / kFoldersPerTop) + "/d" + std::to_string(leaf);
    MakeFolders(dir);
    ++made;
    for (long i = 0; i < kFilesPerFolder && made < entries; ++i, ++file, ++made) {
      const Date d = DateOf(file);
      const char* kinds[] = {"doc_%ld.txt", "data_%ld.dat", "photo_%ld.JPG", "backup_%ld.jpg.bak"};
      char name[64];
      if (file % 1000 == 999)
        std::snprintf(name, sizeof name, "IMG_%ld.jpg", file);
      else
        std::snprintf(name, sizeof name, kinds[file % 4], file);
      WriteFile(dir + "/" + name, empty, d);
    }
  }
}

void SameName(const std::string& root, long count) {
  for (long k = 0; k < count; ++k) {
    const std::string dir = root + "/export" + std::to_string(k);
    MakeFolders(dir);
    WriteFile(dir + "/photo.jpg", JpegOf(4096, k), DateOf(k));
  }
}

void Camera(const std::string& root, long count) {
  constexpr long kPerFolder = 500;  // as a camera numbers its folders
  for (long k = 0; k < count; ++k) {
    const std::string dir = root + "/DCIM/" + std::to_string(100 + k / kPerFolder) + "CANON";
    if (k % kPerFolder == 0) MakeFolders(dir);
    const Date taken = DateOf(k);
    const Date saved = {taken.year, taken.month % 12 + 1, taken.day};
    char name[64];
    std::snprintf(name, sizeof name, "DSC_%05ld.jpg", k);
    WriteFile(dir + "/" + name, JpegOf(4096, k, ExifSegment(taken)), saved);
  }
}

// Uncompressed raws of one camera all have one size: every file meets all
// the others of its size.
void Raw(const std::string& root, long count, std::size_t bytes) {
  constexpr long kPerFolder = 500;
  std::vector<char> content(bytes);
  for (long k = 0; k < count; ++k) {
    const std::string dir = root + "/DCIM/" + std::to_string(100 + k / kPerFolder) + "NIKON";
    if (k % kPerFolder == 0) MakeFolders(dir);
    char name[64];
    std::snprintf(name, sizeof name, "DSC_%05ld.NEF", k);
    FillRandom(content);
    WriteFile(dir + "/" + name, content, DateOf(k));
  }
}

// A photo library sorted by year and month, 200 files a folder, each of its
// own size (1 MiB and up) as photos are: a short distinct start, the rest a
// hole, so that 200,000 of them fit on a small disk. `salt` > 0 makes a new
// batch: other content and names, and one file in ten the size of a library
// file (the same size, other content: compared, never a duplicate).
void Library(const std::string& root, long count, long salt) {
  constexpr long kPerFolder = 200;
  for (long k = 0; k < count; ++k) {
    const Date d = DateOf(k / kPerFolder);  // one month a folder
    char dir[160], name[64], head[64];
    std::snprintf(dir, sizeof dir, "%s/%04d/%02d/f%05ld", root.c_str(), d.year, d.month, k / kPerFolder);
    if (k % kPerFolder == 0) MakeFolders(dir);
    std::snprintf(name, sizeof name, "%s_%ld.jpg", salt ? "NEW" : "IMG", k);
    const long n = std::snprintf(head, sizeof head, "library %ld file %ld", salt, k);
    const long step = salt == 0 || k % 10 == 0 ? 0 : 17;  // the library's sizes are multiples of 37 past 1 MiB
    const off_t size = (off_t{1} << 20) + off_t{37} * (salt ? (k * 7919 + salt) % (count * 40) : k) + step;
    const std::string path = std::string(dir) + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, head, static_cast<std::size_t>(n)) != n || ::ftruncate(fd, size) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
    ::close(fd);
  }
}

// RAW+JPEG as a camera writes it: both halves of a shot side by side, of one
// time, the JPEG small and the raw larger, each of its own size.
void Pairs(const std::string& root, long count) {
  constexpr long kPerFolder = 1000;
  std::vector<char> raw;
  for (long k = 0; k < count; ++k) {
    const std::string dir = root + "/DCIM/" + std::to_string(100 + k / kPerFolder) + "CANON";
    if (k % kPerFolder == 0) MakeFolders(dir);
    const Date d = DateOf(k);
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04ld", k + 1);
    const std::string stem = dir + name;
    raw.assign(8192 + static_cast<std::size_t>(k * 37 % 8192), 0);
    FillRandom(raw);
    WriteFile(stem + ".CR2", raw, d, k % 3600);
    WriteFile(stem + ".JPG", JpegOf(2048 + static_cast<std::size_t>(k * 53 % 4096), k), d, k % 3600);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: bench_tree small|jpg|sidecars|large|scan|samename|exif|raw|library|pairs DIR COUNT "
                 "[BYTES|MIB|SALT]\n");
    return 2;
  }
  const std::string kind = argv[1], root = argv[2];
  const long count = std::atol(argv[3]);
  MakeFolders(root);
  if (kind == "small")
    Phone(root, count, argc > 4 ? static_cast<std::size_t>(std::atol(argv[4])) : 4096, false);
  else if (kind == "jpg")
    Phone(root, count, 4096, true);
  else if (kind == "sidecars")
    Phone(root, count, 4096, false, true);
  else if (kind == "large")
    Large(root, count, argc > 4 ? std::atol(argv[4]) : 25);
  else if (kind == "scan")
    Scan(root, count);
  else if (kind == "samename")
    SameName(root, count);
  else if (kind == "raw")
    Raw(root, count, argc > 4 ? static_cast<std::size_t>(std::atol(argv[4])) : 16384);
  else if (kind == "library")
    Library(root, count, argc > 4 ? std::atol(argv[4]) : 0);
  else if (kind == "exif")
    Camera(root, count);
  else if (kind == "pairs")
    Pairs(root, count);
  else
    return 2;
  return 0;
}
