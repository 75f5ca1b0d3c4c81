// Paths past MAX_PATH (260 characters) through the engine on Windows: deep
// sources, a deep output folder, and a failure that names the whole path.
// The trees are made and read here with the extended-length form (\\?\), so
// the test itself does not depend on the system's long-path setting; the
// engine gets plain paths, as the folder picker gives them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/FileHandler.h"
#include "support/TempTree.h"

namespace {

std::wstring Extended(const std::wstring& path) { return L"\\\\?\\" + path; }

// A folder name of 40 characters; seven of them make a path past 280.
std::wstring Deep(const std::wstring& base, int levels) {
  std::wstring p = base;
  for (int i = 0; i < levels; ++i) p += L"\\a-rather-long-folder-name-for-the-pat-" + std::to_wstring(i);
  return p;
}

void MakeFolders(const std::wstring& path) {
  for (std::size_t i = path.find(L'\\', 3); ; i = path.find(L'\\', i + 1)) {
    ::CreateDirectoryW(Extended(path.substr(0, i)).c_str(), nullptr);
    if (i == std::wstring::npos) break;
  }
  ASSERT_TRUE(::GetFileAttributesW(Extended(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

void WriteText(const std::wstring& path, const std::string& content) {
  HANDLE h = ::CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
  DWORD written = 0;
  ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  ::CloseHandle(h);
}

std::string ReadText(const std::wstring& path) {
  HANDLE h = ::CreateFileW(Extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content(4096, '\0');
  DWORD got = 0;
  ::ReadFile(h, content.data(), static_cast<DWORD>(content.size()), &got, nullptr);
  ::CloseHandle(h);
  content.resize(got);
  return content;
}

// Every file below `root`: path relative to it -> content.
void Collect(const std::wstring& root, const std::wstring& rel, std::map<std::wstring, std::string>& out) {
  WIN32_FIND_DATAW data;
  const std::wstring folder = rel.empty() ? root : root + L"\\" + rel;
  HANDLE h = ::FindFirstFileW(Extended(folder + L"\\*").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = rel.empty() ? name : rel + L"\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      Collect(root, child, out);
    else
      out[child] = ReadText(root + L"\\" + child);
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
}

std::map<std::wstring, std::string> Files(const std::wstring& root) {
  std::map<std::wstring, std::string> out;
  Collect(root, L"", out);
  return out;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(Extended(path + L"\\*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path + L"\\" + name);
      else
        ::DeleteFileW(Extended(path + L"\\" + name).c_str());
    } while (::FindNextFileW(h, &data));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(Extended(path).c_str());
}

class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    root_ = std::wstring(temp, n) + L"bc-long-" + std::to_wstring(::GetCurrentProcessId());
    if (root_.back() == L'\\') root_.pop_back();
    RemoveTree(root_);
    MakeFolders(root_);
  }
  void TearDown() override { RemoveTree(root_); }

  std::wstring root_;
};

TEST_F(LongPaths, DeepSourcesAndADeepOutputFolder) {
  const std::wstring day = pathtext::FromUtf8(support::Today());
  struct Case {
    const char* name;
    int inputLevels;
    int outputLevels;
    bool erase;
  };
  for (const Case& c : {Case{"deep sources, moved", 7, 0, true}, Case{"deep output, copied", 1, 7, false},
                        Case{"both deep, moved", 7, 7, true}}) {
    SCOPED_TRACE(c.name);
    const std::wstring in = Deep(root_ + L"\\in", c.inputLevels);
    const std::wstring out = Deep(root_ + L"\\out", c.outputLevels);
    MakeFolders(in + L"\\WhatsApp");
    MakeFolders(out);
    WriteText(in + L"\\IMG-20240517-WA0003.jpg", "first");
    WriteText(in + L"\\WhatsApp\\IMG-20240517-WA0003.jpg", "second");
    WriteText(in + L"\\clip.mp4", "clip");
    ASSERT_GT(std::max(in.size(), out.size()), 280u);

    FileHandler handler(in, out);
    const support::RunResult result = support::Run(handler, c.erase);
    ASSERT_EQ(support::What(result.error), "");

    // The one walk order decides which of the two same names is the copy.
    const bool whatsAppFirst = handler.Files().front().find(L"\\WhatsApp\\") != std::wstring::npos;
    const std::string kept = whatsAppFirst ? "second" : "first";
    const std::wstring keptDir = whatsAppFirst ? L"\\Images\\WhatsApp\\2024\\05\\" : L"\\Images\\2024\\05\\";
    const std::wstring copyDir = whatsAppFirst ? L"\\Copy\\Images\\2024\\05\\" : L"\\Copy\\Images\\WhatsApp\\2024\\05\\";
    std::size_t copyIndex = 0;
    for (std::size_t i = 0; i < handler.Files().size(); ++i)
      if (handler.Files()[i].ends_with(L"IMG-20240517-WA0003.jpg")) copyIndex = i;
    const std::map<std::wstring, std::string> expected{
        {day + keptDir + L"IMG-20240517-WA0003.jpg", kept},
        {day + copyDir + L"Copy" + std::to_wstring(copyIndex) + L"IMG-20240517-WA0003.jpg",
         kept == "first" ? "second" : "first"},
        {day + L"\\Video\\others\\clip.mp4", "clip"},
    };
    EXPECT_EQ(Files(out), expected);
    EXPECT_EQ(Files(in).size(), c.erase ? 0u : 3u);
    // Each report names its whole source path.
    ASSERT_EQ(result.reports.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(result.reports[i].text, "coping '" + pathtext::ToUtf8(handler.Files()[i]) + "'");
    RemoveTree(root_ + L"\\in");
    RemoveTree(root_ + L"\\out");
  }
}

TEST_F(LongPaths, AFailureNamesTheWholePath) {
  const std::wstring missing = Deep(root_ + L"\\in", 8);
  MakeFolders(root_ + L"\\out");
  FileHandler handler(missing, root_ + L"\\out");
  const support::RunResult result = support::Run(handler, true);
  ASSERT_TRUE(result.error);
  try {
    std::rethrow_exception(result.error);
  } catch (const FileOperationError& e) {
    EXPECT_EQ(e.FilePath(), missing);
  } catch (...) {
    ADD_FAILURE() << support::What(result.error);
  }
}

}  // namespace
