// A failure on a path past MAX_PATH (260 characters) names the path as the
// user gave it, whole, not its extended-length (\\?\) form that the engine
// works with. (Runs through such paths are in tests/safety.) The folders are
// made here in the extended-length form, so the test does not depend on the
// system's long-path setting.
#include <gtest/gtest.h>
#include <windows.h>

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
    EXPECT_EQ(std::string(e.what()).find("\\\\?\\"), std::string::npos) << e.what();
  } catch (...) {
    ADD_FAILURE() << support::What(result.error);
  }
}

}  // namespace
