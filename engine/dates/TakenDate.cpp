#include "engine/dates/TakenDate.h"

#include <cstring>

#include "engine/fs/FileSystem.h"
#include "engine/dates/Containers.h"

namespace dates {
namespace {

Reader ReaderFor(const unsigned char* h, std::size_t n) {
  auto is = [&](std::size_t at, const char* magic, std::size_t len) {
    return at + len <= n && std::memcmp(h + at, magic, len) == 0;
  };
  if (is(0, "\xFF\xD8\xFF", 3)) return ReadJpeg;
  if (is(0, "II", 2) || is(0, "MM", 2)) return ReadTiff;
  if (is(0, "FUJIFILMCCD-RAW ", 16)) return ReadRaf;
  if (is(0, "\x89PNG", 4)) return ReadPng;
  if (is(0, "RIFF", 4)) return ReadRiff;
  if (is(0, "\x1A\x45\xDF\xA3", 4)) return ReadMatroska;
  if (is(0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return ReadAsf;
  if (is(4, "ftyp", 4) || is(4, "moov", 4) || is(4, "mdat", 4) || is(4, "wide", 4) || is(4, "free", 4) ||
      is(4, "skip", 4) || is(4, "pnot", 4))
    return ReadIsoBmff;
  // A transport stream's sync byte, first or after M2TS's 4-byte timestamp.
  if (is(0, "\x47", 1) || is(4, "\x47", 1)) return ReadTransportStream;
  return nullptr;
}

}  // namespace

TakenReading ReadTaken(ByteSource& bytes, bool withCamera) {
  unsigned char head[16];
  const std::size_t n = bytes.Size() < sizeof head ? static_cast<std::size_t>(bytes.Size()) : sizeof head;
  if (!bytes.Read(0, n, head)) return {};
  const Reader read = ReaderFor(head, n);
  TakenReading r;
  Camera* camera = withCamera ? &r.camera : nullptr;
  if (read == static_cast<Reader>(ReadIsoBmff))
    r.date = ReadIsoBmff(bytes, &r.movieHeaderUtc, camera);
  else if (read)
    r.date = read(bytes, camera);
  return r;
}

TakenReading ReadTaken(const Path& file, bool withCamera) {
  std::unique_ptr<fsys::ReadableFile> open;
  if (fsys::Current().OpenToRead(file, open) || !open) return {};
  FileSource source(std::move(open));
  return ReadTaken(source, withCamera);
}

Camera CameraOf(const Path& file) { return ReadTaken(file, /*withCamera=*/true).camera; }

std::optional<CalendarDate> TakenDate(ByteSource& bytes) { return ReadTaken(bytes).date; }

std::optional<CalendarDate> TakenDate(const Path& file) { return ReadTaken(file).date; }

}  // namespace dates
