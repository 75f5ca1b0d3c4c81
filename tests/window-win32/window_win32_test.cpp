// The program's window on Windows' own controls (under Wine on Xvfb in the
// build), driven through its controls: the end line after a run that leaves
// files behind, a cancel and a failure on a long path, within the window,
// and whole in the status line's tip.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "forms/Forms.h"
#include "forms/win32/Win32Testing.h"
#include "Win32Driver.h"
#include "support/FaultyFileSystem.h"
#include "support/PhoneDump.h"
#include "support/TempTree.h"
#include "window/MyForm.h"

using namespace forms;

namespace {

HWND Hwnd(const Control& c) { return forms::testing::WindowOf(c); }

// Polls every 100 ms: the window's runs are short.
void Poll(std::function<bool()> done, std::function<void(bool)> then, int tries) {
  win32driver::Poll(std::move(done), std::move(then), tries, 100);
}
using win32driver::TipOf;

Control& Find(Form& form, const std::string& name) {
  for (Control* c : form.Controls().Items())
    if (c->Name() == name) return *c;
  throw std::runtime_error("no control " + name);
}

RECT PlaceIn(HWND parent, HWND child) {
  RECT r;
  ::GetWindowRect(child, &r);
  ::MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}


std::wstring Wide(const std::string& utf8) {
  std::wstring w(utf8.size(), L'\0');
  w.resize(static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                          w.data(), static_cast<int>(w.size()))));
  return w;
}

void MoveMouseTo(POINT at) { win32driver::MoveMouseTo(at.x, at.y); }

// Fills both folder boxes, clicks "Delete file" off when copying, clicks
// "Start", and once the run has ended calls `ended` on the window thread,
// which closes the window when it is done with it.
void RunToItsEnd(Form& form, const support::TempDir& root, bool copy, std::function<void()> ended) {
  Control& start = Find(form, "StartBT");
  Find(form, "InputB").Text(pathtext::ToUtf8(root.native("in")));
  Find(form, "outputB").Text(pathtext::ToUtf8(root.native("out")));
  Application::Poster()([&form, &start, copy, ended] {
    if (copy) ::SendMessageW(Hwnd(Find(form, "DeleteFileCB")), BM_CLICK, 0, 0);
    ::SendMessageW(Hwnd(start), BM_CLICK, 0, 0);
    Poll([&start] { return ::IsWindowEnabled(Hwnd(start)) != FALSE; },
         [&form, ended](bool done) {
           if (!done) {
             ADD_FAILURE() << "the run did not end";
             return form.Close();
           }
           ended();
         },
         300);
  });
  Application::Run(form);
}

// The line ends by the bar's right edge, within the window.
void ExpectWithinTheWindow(Form& form) {
  RECT client;
  ::GetClientRect(Hwnd(form), &client);
  const RECT line = PlaceIn(Hwnd(form), Hwnd(Find(form, "CurentFileL")));
  EXPECT_LE(line.right, PlaceIn(Hwnd(form), Hwnd(Find(form, "progressBar1"))).right);
  EXPECT_LE(line.right, client.right);
}

// A phone's camera roll beside its WhatsApp photos: the rule takes the
// WhatsApp one only, and the line says what it left, by extension.
TEST(WindowWin32, ARunThatLeavesFilesBehindSaysWhatItLeft) {
  support::TempDir root;
  support::Tree tree{{"WhatsApp/Media/IMG-20240517-WA0001.jpg", "w"},
                     {"DCIM/100APPLE/IMG_3000.MOV", "m"},
                     {"DCIM/100APPLE/IMG_2000.AAE", "a"}};
  for (int i = 0; i < 30; ++i) tree["DCIM/100APPLE/IMG_" + std::to_string(1000 + i) + ".JPG"] = "j";
  for (int i = 0; i < 5; ++i) tree["DCIM/100APPLE/IMG_" + std::to_string(2000 + i) + ".HEIC"] = "h";
  support::MakeTree(root.path() / "in", tree);
  std::filesystem::create_directories(root.path() / "out");
  const std::string whole =
      "finished: 1 moved; 36 photos and videos left in the input (30 .JPG, 5 .HEIC, 1 .MOV); 1 other file left in the "
      "input (1 .AAE); to collect them: brindlecot-sort --ignore-case --ext heic INPUT OUTPUT";

  Brindlecot::MyForm form;
  Control& status = Find(form, "CurentFileL");
  RunToItsEnd(form, root, false, [&] {
    const std::string shown = status.Text();
    // Too long for the line: the kinds and "in the input" give way; what
    // was moved and the photos and videos left stay, the sidecar is the
    // tip's alone.
    EXPECT_EQ(shown.rfind("finished: 1 moved; 36 photos and videos left", 0), 0u) << shown;
    EXPECT_EQ(shown.find(".AAE"), std::string::npos) << shown;
    ExpectWithinTheWindow(form);
    EXPECT_EQ(TipOf(form, status), Wide(whole));
    form.Close();
  });
  EXPECT_EQ(support::Snapshot(root.path() / "in").size(), 38u);  // the 37 files and the emptied WhatsApp folder
}

// The phone dump of the report, at the window's design size: what was
// moved, then the photo left; the marker files only in the tip.
TEST(WindowWin32, APhoneDumpReadsWhatWasMovedThenThePhotoLeft) {
  support::TempDir root;
  support::MakeTree(root.path() / "in", support::PhoneDump());
  std::filesystem::create_directories(root.path() / "out");
  Brindlecot::MyForm form;
  Control& status = Find(form, "CurentFileL");
  RunToItsEnd(form, root, false, [&] {
    const std::string shown = status.Text();
    EXPECT_EQ(shown.rfind("finished: 22 moved; 1 photo or video left", 0), 0u) << shown;
    EXPECT_EQ(shown.find(".nomedia"), std::string::npos) << shown;
    ExpectWithinTheWindow(form);
    EXPECT_EQ(TipOf(form, status), Wide(support::kPhoneDumpWhole));
    form.Close();
  });
}

// "Cancel" clicked while the job moves the second of three files: that one
// is finished, the third is not touched, and the line says how far it got.
TEST(WindowWin32, ACanceledRunSaysHowFarItGot) {
  support::TempDir root;
  support::MakeTree(root.path() / "in", {{"a.jpg", "a"}, {"s/b.jpg", "b"}, {"s/t/c.jpg", "c"}, {"notes.txt", "n"}});
  std::filesystem::create_directories(root.path() / "out");
  Brindlecot::MyForm form;
  support::FaultyFileSystem gate;
  support::Fault clickCancel;
  clickCancel.call = support::Call::RenameNoReplace;
  clickCancel.pathContains = L"b.jpg";
  // On the job thread: the click is sent to the window's thread and
  // handled there before the move goes on.
  clickCancel.before = [&form](const Path&) { ::SendMessageW(Hwnd(Find(form, "CancelBT")), BM_CLICK, 0, 0); };
  gate.Add(clickCancel);
  fsys::ScopedFileSystem installed(gate);
  const std::string whole = "canceled: 2 of 3 moved; nothing is half-moved";

  Control& status = Find(form, "CurentFileL");
  RunToItsEnd(form, root, false, [&] {
    const std::string shown = status.Text();
    EXPECT_EQ(shown.rfind("canceled: 2 of 3 moved", 0), 0u) << shown;
    ExpectWithinTheWindow(form);
    EXPECT_EQ(TipOf(form, status), Wide(whole));
    form.Close();
  });
  EXPECT_EQ(support::Snapshot(root.path() / "in"), (support::Tree{{"notes.txt", "n"}, {"s/t/c.jpg", "c"}}));
}

TEST(WindowWin32, AFailedRunNamesTheFailureWithinTheWindowAndWholeInItsTip) {
  support::TempDir root;
  const std::string deep = "s/Holidays 2023 in Noirmoutier/WhatsApp/Media/WhatsApp Images/Sent/IMG-20230121-WA0046.jpg";
  support::MakeTree(root.path() / "in", {{"a.jpg", "a"}, {deep, "b"}});
  std::filesystem::create_directories(root.path() / "out");
  support::FaultyFileSystem faults;
  support::Fault diskFull;
  diskFull.call = support::Call::CopyNew;
  diskFull.every = true;
  diskFull.pathContains = L"IMG-20230121-WA0046.jpg";
  diskFull.error = std::make_error_code(std::errc::no_space_on_device);
  faults.Add(diskFull);
  fsys::ScopedFileSystem installed(faults);
  // The path as the scan composes it: the input folder, then backslashes.
  std::string failing = pathtext::ToUtf8(root.native("in")) + "\\" + deep;
  std::replace(failing.begin(), failing.end(), '/', '\\');
  const std::string whole = "failed: No space left on device (copy '" + failing + "'); 1 of 2 copied before it";

  Brindlecot::MyForm form;
  Control& status = Find(form, "CurentFileL");
  Control& start = Find(form, "StartBT");
  Control& bar = Find(form, "progressBar1");
  Find(form, "InputB").Text(pathtext::ToUtf8(root.native("in")));
  Find(form, "outputB").Text(pathtext::ToUtf8(root.native("out")));
  Application::Poster()([&] {
    // Copies only, so that the copy itself runs (a move would rename).
    ::SendMessageW(Hwnd(Find(form, "DeleteFileCB")), BM_CLICK, 0, 0);
    ::SendMessageW(Hwnd(start), BM_CLICK, 0, 0);
    Poll([&] { return ::IsWindowEnabled(Hwnd(start)) != FALSE; },
         [&](bool ended) {
           if (!ended) {
             ADD_FAILURE() << "the run did not end";
             return form.Close();
           }
           // The reason first, and the whole line within the window: it
           // ends by the bar's right edge. The path gives way from its
           // folders; the end of the file's name stays.
           const std::wstring shown = win32driver::TextOf(status);
           EXPECT_EQ(shown.rfind(L"failed: No space left on device (copy '\u2026", 0), 0u) << status.Text();
           EXPECT_NE(shown.find(L"0046.jpg')"), std::wstring::npos) << status.Text();
           RECT client;
           ::GetClientRect(Hwnd(form), &client);
           const RECT line = PlaceIn(Hwnd(form), Hwnd(status));
           EXPECT_LE(line.right, PlaceIn(Hwnd(form), Hwnd(bar)).right);
           EXPECT_LE(line.right, client.right);
           // The whole text is the status line's tip, shown when the mouse
           // rests on the line.
           EXPECT_EQ(TipOf(form, status), Wide(whole));
           RECT r;
           ::GetWindowRect(Hwnd(status), &r);
           MoveMouseTo(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
           Poll([&] { return ::IsWindowVisible(forms::testing::ToolTipsOf(form)) != FALSE; },
                [&](bool tipShown) {
                  EXPECT_TRUE(tipShown) << "no tip shown on hover";
                  form.Close();
                },
                50);
         },
         300);
  });
  Application::Run(form);
}

}  // namespace
