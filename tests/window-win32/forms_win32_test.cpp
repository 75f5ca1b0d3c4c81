// The Win32 backend of forms/ on real windows (under Wine on Xvfb in the
// build): posting across threads, font-scaled layout, tab order and the
// keyboard, closing, errors out of handlers, and both folder dialogs answered
// the way a person would.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shlobj.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "forms/Forms.h"
#include "forms/FormsTesting.h"
#include "forms/win32/Win32Testing.h"
#include "Win32Driver.h"

using namespace forms;

namespace {

HWND Hwnd(const Control& c) { return forms::testing::WindowOf(c); }

// Runs `script` as the first posted task of the message loop with `form`
// as the main window; the script ends by closing the form (or not, to see
// that Run goes on).
void RunWith(Form& form, std::function<void()> script) {
  Application::Poster()(std::move(script));
  Application::Run(form);
}

// Timers and polls every 200 ms: room for the input to be handled first.
void Later(std::function<void()> then) { win32driver::Later(std::move(then), 200); }

// Types a key as the keyboard does; Run's loop (and the dialog manager in
// it) handles it before `then` runs.
void Press(WORD key, std::function<void()> then) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ::SendInput(2, input, sizeof(INPUT));
  Later(std::move(then));
}

TEST(FormsWin32, PostedTasksRunOnTheWindowThreadInOrderInFewWakes) {
  Form form;
  const DWORD ui = ::GetCurrentThreadId();
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::vector<std::vector<int>> seen(kThreads);
  bool offThread = false;
  std::size_t batches = 0;
  std::size_t drained = 0;
  forms::testing::OnDrained([&](std::size_t tasks) {
    ++batches;
    drained += tasks;
  });
  RunWith(form, [&] {
    auto post = Application::Poster();
    // The window thread is busy here while the workers post: everything
    // they queue must then run in one wake, in each thread's order.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i)
          post([&, t, i] {
            if (::GetCurrentThreadId() != ui) offThread = true;
            seen[static_cast<std::size_t>(t)].push_back(i);
          });
      });
    for (auto& th : threads) th.join();
    post([&] { form.Close(); });
  });
  forms::testing::OnDrained(nullptr);
  EXPECT_FALSE(offThread);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[static_cast<std::size_t>(t)].size(), static_cast<std::size_t>(kPerThread));
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)], i);
  }
  // The first batch is the script itself; the 20,001 tasks it left behind
  // come in one more.
  EXPECT_EQ(batches, 2u);
  EXPECT_EQ(drained, 1u + kThreads * kPerThread + 1u);
}

TEST(FormsWin32, LayoutScalesWithTheFontAndTabOrderFollowsTabIndex) {
  Form form;
  Label label;
  TextBox box;
  Button first, second, off;
  CheckBox check;
  label.AutoSize(true);
  label.Location(Point(38, 21));
  label.Text("Input :");
  label.TabIndex(0);
  box.Enabled(false);
  box.Location(Point(41, 39));
  box.Size(forms::Size(197, 20));
  box.TabIndex(8);
  first.Text("first");
  first.Location(Point(41, 238));
  first.Size(forms::Size(75, 23));
  first.TabIndex(10);
  second.Text("second");
  second.Location(Point(193, 238));
  second.Size(forms::Size(75, 23));
  second.TabIndex(7);
  off.Text("off");
  off.Enabled(false);
  off.Location(Point(120, 238));
  off.Size(forms::Size(60, 23));
  off.TabIndex(6);
  check.AutoSize(true);
  check.Checked(true);
  check.Text("Delete file");
  check.Location(Point(41, 135));
  check.TabIndex(4);
  int firstClicks = 0, secondClicks = 0, checkClicks = 0;
  first.Click += [&](Control&, EventArgs&) { ++firstClicks; };
  second.Click += [&](Control&, EventArgs&) { ++secondClicks; };
  check.Click += [&](Control&, EventArgs&) { ++checkClicks; };
  form.SuspendLayout();
  form.AutoScaleDimensions(SizeF(6.0F, 13.0F));
  form.AutoScaleMode(AutoScaleMode::Font);
  form.ClientSize(forms::Size(309, 284));
  // Added in an order unlike the tab order.
  for (Control* c : std::initializer_list<Control*>{&first, &box, &off, &label, &second, &check})
    form.Controls().Add(*c);
  form.ResumeLayout(false);
  form.PerformLayout();

  auto rect = [&](const Control& c) {
    RECT r;
    ::GetWindowRect(Hwnd(c), &r);
    ::MapWindowPoints(HWND_DESKTOP, Hwnd(form), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  RunWith(form, [&] {
    ::SetForegroundWindow(Hwnd(form));
    // One scale for the window and its controls: the font's character size
    // over 6 x 13.
    RECT client;
    ::GetClientRect(Hwnd(form), &client);
    const double sx = client.right / 309.0;
    const double sy = client.bottom / 284.0;
    EXPECT_GT(client.right, 0);
    const RECT b = rect(first);
    EXPECT_NEAR(b.left, 41 * sx, 1.0);
    EXPECT_NEAR(b.top, 238 * sy, 1.0);
    EXPECT_NEAR(b.right - b.left, 75 * sx, 1.0);
    EXPECT_NEAR(b.bottom - b.top, 23 * sy, 1.0);
    EXPECT_NEAR(rect(box).right - rect(box).left, 197 * sx, 1.0);
    EXPECT_NEAR(rect(label).left, 38 * sx, 1.0);

    // The dialog manager's order: enabled controls by tab index.
    std::vector<HWND> order;
    HWND start = ::GetNextDlgTabItem(Hwnd(form), nullptr, FALSE);
    for (HWND c = start; c && order.size() < 10; c = ::GetNextDlgTabItem(Hwnd(form), c, FALSE)) {
      order.push_back(c);
      if (::GetNextDlgTabItem(Hwnd(form), c, FALSE) == start) break;
    }
    EXPECT_EQ(order, (std::vector<HWND>{Hwnd(check), Hwnd(second), Hwnd(first)}));
    EXPECT_EQ(::GetFocus(), Hwnd(check));

    Later([&] {
      // An auto-sized label follows its text.
      const LONG shortWidth = rect(label).right - rect(label).left;
      EXPECT_GT(shortWidth, 0);
      label.Text("Input : a much longer text than before");
      EXPECT_GT(rect(label).right - rect(label).left, 2 * shortWidth);
      label.Text("");
      EXPECT_EQ(rect(label).right - rect(label).left, 0);

      // Space on the check box, Tab, Enter on a button: clicks by keyboard.
      Press(VK_SPACE, [&] {
        EXPECT_EQ(checkClicks, 1);
        EXPECT_FALSE(check.Checked());
        Press(VK_TAB, [&] {
          EXPECT_EQ(::GetFocus(), Hwnd(second));
          Press(VK_RETURN, [&] {
            EXPECT_EQ(secondClicks, 1);
            EXPECT_EQ(firstClicks, 0);
            // A focused control switched off hands the focus on.
            second.Enabled(false);
            EXPECT_EQ(::GetFocus(), Hwnd(first));
            form.Close();
          });
        });
      });
    });
  });
}

using win32driver::TipOf;

void Poll(std::function<bool()> done, std::function<void(bool)> then, int tries) {
  win32driver::Poll(std::move(done), std::move(then), tries, 200);
}

void MoveMouseTo(POINT at) { win32driver::MoveMouseTo(at.x, at.y); }

TEST(FormsWin32, ToolTipsStayWithTheirControlsAndShowOnHover) {
  const std::string kCaption = "failed: Disk full (copy 'Z:\\photos\\\u00e9t\u00e9\\IMG-20230121-WA0046.jpg')";
  const std::wstring kWideCaption = L"failed: Disk full (copy 'Z:\\photos\\\u00e9t\u00e9\\IMG-20230121-WA0046.jpg')";
  Form form;
  Label label, other;
  ToolTip tips;
  label.AutoSize(true);
  label.Location(Point(40, 178));
  label.Text("failed: Disk full");
  other.AutoSize(true);
  other.Location(Point(38, 21));
  other.Text("Input :");
  // Set before the label has a window: the tip comes with the window.
  tips.SetToolTip(label, kCaption);
  form.AutoScaleDimensions(SizeF(6.0F, 13.0F));
  form.AutoScaleMode(AutoScaleMode::Font);
  form.ClientSize(forms::Size(309, 284));
  form.Controls().Add(label);
  form.Controls().Add(other);
  form.PerformLayout();

  RunWith(form, [&] {
    ::SetForegroundWindow(Hwnd(form));
    EXPECT_EQ(TipOf(form, label), kWideCaption);
    EXPECT_EQ(tips.GetToolTip(label), kCaption);
    EXPECT_EQ(TipOf(form, other), L"");

    // A tip changed or taken away; a control placed anew keeps its tip.
    tips.SetToolTip(other, "the input folder");
    EXPECT_EQ(TipOf(form, other), L"the input folder");
    tips.SetToolTip(other, "");
    EXPECT_EQ(TipOf(form, other), L"");
    EXPECT_EQ(::SendMessageW(forms::testing::ToolTipsOf(form), TTM_GETTOOLCOUNT, 0, 0), 1);
    form.Controls().Remove(label);
    EXPECT_EQ(::SendMessageW(forms::testing::ToolTipsOf(form), TTM_GETTOOLCOUNT, 0, 0), 0);
    form.Controls().Add(label);
    form.PerformLayout();
    EXPECT_EQ(TipOf(form, label), kWideCaption);

    // Outside the batch of posted tasks, where text reaches the windows at once.
    Later([&] {
      // The width MeasureText gives, in design pixels, is the width the
      // auto-sized label takes for that text.
      RECT client;
      ::GetClientRect(Hwnd(form), &client);
      const double sx = client.right / 309.0;
      for (const char* text : {"failed: Disk full (copy 'Z:\\tmp\\IMG-20230121-WA0046.jpg')", "WWWWWWWWWW",
                               "iiiiiiiiii", "\xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x98\x80 \xc3\xa9t\xc3\xa9"}) {
        SCOPED_TRACE(text);
        other.Text(text);
        RECT r;
        ::GetWindowRect(Hwnd(other), &r);
        EXPECT_NEAR(TextRenderer::MeasureText(text, other).Width, (r.right - r.left) / sx, 1.0);
      }
      EXPECT_GT(TextRenderer::MeasureText("WWWWWWWWWW", other).Width,
                TextRenderer::MeasureText("iiiiiiiiii", other).Width);

      // The mouse resting on the label shows its tip.
      RECT r;
      ::GetWindowRect(Hwnd(label), &r);
      MoveMouseTo(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      Poll([&] { return ::IsWindowVisible(forms::testing::ToolTipsOf(form)) != FALSE; },
           [&](bool shown) {
             EXPECT_TRUE(shown) << "no tip shown on hover";
             form.Close();
           },
           50);
    });
  });
}

TEST(FormsWin32, ClosingAsksTheFormAndEndsRun) {
  Form form;
  int asked = 0;
  form.FormClosing += [&](Form&, FormClosingEventArgs& e) { e.Cancel = ++asked == 1; };
  RunWith(form, [&] {
    // Closed as the title bar does: the first request is turned down.
    ::PostMessageW(Hwnd(form), WM_CLOSE, 0, 0);
    Application::Poster()([&] {
      EXPECT_EQ(asked, 1);
      EXPECT_TRUE(::IsWindowVisible(Hwnd(form)));
      ::PostMessageW(Hwnd(form), WM_CLOSE, 0, 0);
    });
  });
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Hwnd(form), nullptr);
}

TEST(FormsWin32, AnErrorInAHandlerEndsRunAndComesOutOfIt) {
  Form form;
  Button button;
  button.Text("fail");
  button.Size(forms::Size(75, 23));
  form.Controls().Add(button);
  button.Click += [](Control&, EventArgs&) { throw std::runtime_error("handler failed"); };
  EXPECT_THROW(RunWith(form, [&] { ::SendMessageW(Hwnd(button), BM_CLICK, 0, 0); }), std::runtime_error);
  EXPECT_EQ(forms::testing::TakeError(), nullptr);
}

// ---- folder dialogs ----

// A dialog window of this process, found by its title.
HWND FindDialog(const wchar_t* title) {
  struct Search {
    const wchar_t* title;
    HWND found;
  } search{title, nullptr};
  ::EnumWindows(
      [](HWND hwnd, LPARAM p) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hwnd, &pid);
        wchar_t text[128] = {};
        ::GetWindowTextW(hwnd, text, 128);
        if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd) && std::wstring(text) == s.title) {
          s.found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindEdit(HWND parent) {
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    ::GetClassNameW(c, name, 32);
    if (std::wstring(name) == L"Edit" && ::IsWindowVisible(c)) return c;
    if (HWND inner = FindEdit(c)) return inner;
  }
  return nullptr;
}

std::wstring SelectedName(HWND tree) {
  auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return {};
  wchar_t text[MAX_PATH] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

enum class Answer { Choose, Cancel };

// Answers the next folder dialog from another thread, as a person would:
// the folder typed into the modern dialog's name field (or selected in the
// older dialog's tree), then OK; or Cancel.
std::thread AnswerDialog(bool older, Answer answer, std::wstring folder) {
  return std::thread([=] {
    const wchar_t* title = older ? L"Browse for Folder" : L"Select Folder";
    HWND dialog = nullptr;
    for (int i = 0; i < 300 && !dialog; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      dialog = FindDialog(title);
    }
    if (!dialog) {
      ADD_FAILURE() << "no dialog";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (answer == Answer::Cancel) {
      ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return;
    }
    if (older) {
      // The tree fills in as it goes: select until the folder is the
      // tree's selection.
      const std::wstring name = folder.substr(folder.rfind(L'\\') + 1);
      HWND tree = ::FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr);
      ASSERT_NE(tree, nullptr);
      for (int i = 0; i < 100 && SelectedName(tree) != name; ++i) {
        ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      ASSERT_EQ(SelectedName(tree), name);
    } else {
      HWND edit = FindEdit(dialog);
      ASSERT_NE(edit, nullptr);
      ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    }
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
}

std::string Utf8(const std::wstring& w) {
  std::string s(w.size() * 3, '\0');
  s.resize(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(),
                                                           static_cast<int>(s.size()), nullptr, nullptr)));
  return s;
}

class FolderDialogs : public ::testing::TestWithParam<bool> {};

TEST_P(FolderDialogs, ChoosingAndCancelling) {
  const bool older = GetParam();
  forms::testing::UseOlderFolderDialog(older);
  wchar_t temp[MAX_PATH + 1];
  std::wstring folder(temp, ::GetTempPathW(MAX_PATH + 1, temp));
  folder += L"bc-dialog-\u00e9t\u00e9-" + std::to_wstring(::GetCurrentProcessId());
  ::CreateDirectoryW(folder.c_str(), nullptr);

  Form form;
  RunWith(form, [&] {
    {
      FolderBrowserDialog dialog;
      std::thread person = AnswerDialog(older, Answer::Choose, folder);
      const DialogResult result = dialog.ShowDialog();
      person.join();
      EXPECT_EQ(result, DialogResult::OK);
      EXPECT_EQ(dialog.SelectedPath(), Utf8(folder));
    }
    {
      FolderBrowserDialog dialog;
      std::thread person = AnswerDialog(older, Answer::Cancel, folder);
      const DialogResult result = dialog.ShowDialog();
      person.join();
      EXPECT_EQ(result, DialogResult::Cancel);
      EXPECT_EQ(dialog.SelectedPath(), "");
    }
    form.Close();
  });
  forms::testing::UseOlderFolderDialog(false);
  ::RemoveDirectoryW(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(ModernAndOlder, FolderDialogs, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Older" : "Modern");
                         });

}  // namespace
