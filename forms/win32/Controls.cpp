// Controls and forms on Windows' own controls (common controls 6 through the
// program's manifest): a top-level window, and STATIC, EDIT, BUTTON and
// progress bar children, with one tool tip window per form.
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "forms/Backend.h"
#include "forms/win32/Win32Backend.h"

namespace forms {
namespace {

constexpr wchar_t kFormClass[] = L"BrindlecotForm";
constexpr int kFirstChildId = 100;  // clear of IDOK and IDCANCEL

int Scaled(int v, double factor) { return static_cast<int>(std::lround(v * factor)); }
int ForDpi(int v, unsigned dpi) { return ::MulDiv(v, static_cast<int>(dpi), 96); }

// The per-monitor DPI calls came with Windows 10 (1607); before it, the
// system DPI serves every window.
template <typename F>
F UserCall(const char* name) {
  const FARPROC proc = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name);
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

unsigned SystemDpi() {
  HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
}

unsigned DpiOf(HWND hwnd) {
  static const auto call = UserCall<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  return call ? call(hwnd) : SystemDpi();
}

int MetricFor(int index, unsigned dpi) {
  static const auto call = UserCall<int(WINAPI*)(int, UINT)>("GetSystemMetricsForDpi");
  return call ? call(index, dpi) : ::MulDiv(::GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

void AdjustForDpi(RECT& r, DWORD style, DWORD exStyle, unsigned dpi) {
  static const auto call = UserCall<BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  if (call)
    call(&r, style, FALSE, exStyle, dpi);
  else
    ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

Control* ControlOf(HWND hwnd) { return reinterpret_cast<Control*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

std::wstring TextOf(const Control::Impl& impl) {
  return win32::Wide(impl.Text());
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The dialog font of the desktop (the message font) at `dpi`.
HFONT DialogFont(unsigned dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  static const auto forDpi = UserCall<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT)>("SystemParametersInfoForDpi");
  if (!forDpi || !forDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0, dpi)) {
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
      return static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    // Given for the system DPI.
    metrics.lfMessageFont.lfHeight =
        ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
  }
  return ::CreateFontIndirectW(&metrics.lfMessageFont);
}

// The average character size of `font`, measured the way dialogs measure
// their base units: the width of the alphabet over 52, and the line height.
SIZE CharSize(HWND hwnd, HFONT font) {
  HDC dc = ::GetDC(hwnd);
  HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, kAlphabet, 52, &extent);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return SIZE{(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

// The size a single line of `text` takes in `font`: width, line height.
SIZE TextSize(HWND hwnd, HFONT font, const std::wstring& text) {
  HDC dc = ::GetDC(hwnd);
  HGDIOBJ old = ::SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  RECT r{};
  if (!text.empty())
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(dc, old);
  ::ReleaseDC(hwnd, dc);
  return SIZE{r.right - r.left, tm.tmHeight};
}

// The tool tip window of a form: above every window, shown also while the
// form is inactive, and gone with the form (it is owned by it).
HWND MakeToolTips(HWND form) {
  HWND tips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, form, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  if (tips) ::SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return tips;
}

// The tool of a child: the child window itself, its mouse messages taken
// by the tool tip window.
TOOLINFOW ToolOf(HWND form, HWND child) {
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = form;
  info.uId = reinterpret_cast<UINT_PTR>(child);
  return info;
}

// Takes a child's tip out of its form's tool tip window, before the child
// window goes.
void RemoveToolTip(Control::Impl& c) {
  if (!c.hwnd || c.kind == ControlKind::Form || !c.form || !c.form->Backend().toolTips) return;
  TOOLINFOW info = ToolOf(c.form->Backend().hwnd, c.hwnd);
  ::SendMessageW(c.form->Backend().toolTips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

// Forgets the native window (destroyed with its parent).
void Detach(Control::Impl& c) {
  backend::Forget(c);
  c.hwnd = nullptr;
  c.lastFocus = nullptr;
  c.toolTips = nullptr;  // destroyed with the form's window
  if (c.font) {
    ::DeleteObject(c.font);
    c.font = nullptr;
  }
}

// Gives the focus to the first control of the tab order that takes it.
void FocusFirst(HWND form) {
  if (HWND first = ::GetNextDlgTabItem(form, nullptr, FALSE)) ::SetFocus(first);
}

// A child that is switched off or hidden hands the focus on, as in a dialog.
void HandFocusOn(const Control::Impl& c) {
  if (c.kind == ControlKind::Form || ::GetFocus() != c.hwnd || !c.form || !c.form->Backend().hwnd) return;
  HWND next = ::GetNextDlgTabItem(c.form->Backend().hwnd, c.hwnd, FALSE);
  ::SetFocus(next != c.hwnd ? next : c.form->Backend().hwnd);
}

void RestoreFocus(Control::Impl& b) {
  HWND f = b.lastFocus;
  if (f && ::IsWindow(f) && ::IsChild(b.hwnd, f) && ::IsWindowEnabled(f) && ::IsWindowVisible(f))
    ::SetFocus(f);
  else
    FocusFirst(b.hwnd);
}

void DestroyFormWindow(Form& form) {
  auto& b = form.Backend();
  if (!b.hwnd) return;
  // The window procedure must not reach the form while it is torn down.
  HWND hwnd = b.hwnd;
  for (Control* c : form.Controls().Items()) Detach(c->Backend());
  Detach(b);
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  const bool main = win32::IsMainWindow(hwnd);
  ::DestroyWindow(hwnd);
  if (main) win32::MainWindowDestroyed();
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<Form*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!form) return ::DefWindowProcW(hwnd, message, wParam, lParam);
  auto& b = form->Backend();
  switch (message) {
    case WM_COMMAND: {
      HWND child = reinterpret_cast<HWND>(lParam);
      const UINT code = HIWORD(wParam);
      if (child) {
        Control* control = ControlOf(child);
        if (!control || control->Backend().form != form) return 0;
        auto& c = control->Backend();
        if (code == BN_CLICKED && (c.kind == ControlKind::Button || c.kind == ControlKind::CheckBox)) {
          if (c.kind == ControlKind::CheckBox)
            c.checked = ::SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
          backend::RaiseClick(*control);
        } else if (code == EN_CHANGE && c.kind == ControlKind::TextBox) {
          backend::TextTyped(*control, win32::Utf8(WindowText(child)));
        }
        return 0;
      }
      // Enter, through IsDialogMessage: presses the focused push button.
      if (LOWORD(wParam) == IDOK) {
        HWND focus = ::GetFocus();
        Control* control = focus ? ControlOf(focus) : nullptr;
        if (control && control->Backend().form == form && control->Kind() == ControlKind::Button &&
            ::IsWindowEnabled(focus))
          backend::RaiseClick(*control);
      }
      return 0;
    }
    case WM_CLOSE: {
      if (backend::RaiseFormClosing(*form)) DestroyFormWindow(*form);
      return 0;
    }
    case WM_ACTIVATE:
      // The focus leaves with the window and comes back to the same control.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(hwnd, focus)) b.lastFocus = focus;
      } else if (!::IsIconic(hwnd)) {
        RestoreFocus(b);
      }
      return 0;
    case WM_SETFOCUS:
      RestoreFocus(b);
      return 0;
    case WM_DPICHANGED: {
      // Moved to a monitor of another scale: the font follows, and with it
      // every position and size.
      b.dpi = HIWORD(wParam);
      form->PerformLayout();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_NCDESTROY:
      // Destroyed by the system rather than by DestroyFormWindow.
      for (Control* c : form->Controls().Items()) Detach(c->Backend());
      Detach(b);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (win32::IsMainWindow(hwnd)) win32::MainWindowDestroyed();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterFormClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = FormProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = ::LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kFormClass;
    return ::RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

// ---- Impl ----

Control::Impl::~Impl() {
  backend::Forget(*this);
  if (hwnd && kind != ControlKind::Form) {
    RemoveToolTip(*this);
    ::DestroyWindow(hwnd);
  }
  if (font) ::DeleteObject(font);
}

void Control::Impl::AttachToForm() {
  if (hwnd || !form || !form->Backend().hwnd || kind == ControlKind::Form) return;
  static int nextId = kFirstChildId;
  const wchar_t* windowClass = L"STATIC";
  DWORD windowStyle = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  switch (kind) {
    case ControlKind::Label:
      // Paths are shown as they are: "&" is no mnemonic. SS_NOTIFY: the
      // mouse reaches the label, and so its tool tip.
      windowStyle |= SS_NOPREFIX | SS_NOTIFY | (autoSize ? SS_LEFTNOWORDWRAP : SS_LEFT);
      break;
    case ControlKind::TextBox:
      windowClass = L"EDIT";
      windowStyle |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
      exStyle |= WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Button:
      windowClass = L"BUTTON";
      windowStyle |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case ControlKind::CheckBox:
      windowClass = L"BUTTON";
      windowStyle |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case ControlKind::ProgressBar:
      windowClass = PROGRESS_CLASSW;
      break;
    case ControlKind::Form:
      return;
  }
  if (visible) windowStyle |= WS_VISIBLE;
  if (!enabled) windowStyle |= WS_DISABLED;
  const std::wstring initial = kind == ControlKind::ProgressBar ? std::wstring() : TextOf(*this);
  hwnd = ::CreateWindowExW(exStyle, windowClass, initial.c_str(), windowStyle, 0, 0, 0, 0, form->Backend().hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(nextId++)), ::GetModuleHandleW(nullptr),
                           nullptr);
  if (!hwnd) return;
  ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  if (HFONT f = form->Backend().font) ::SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  if (kind == ControlKind::CheckBox) ::SendMessageW(hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  ApplyValue();
  ApplyToolTip();
}

void Control::Impl::ApplyText() {
  if (!hwnd) return;
  if (kind != ControlKind::ProgressBar) {
    const std::wstring t = TextOf(*this);
    if (kind != ControlKind::TextBox || WindowText(hwnd) != t) ::SetWindowTextW(hwnd, t.c_str());
  }
  if (autoSize) ApplyGeometry();
}

void Control::Impl::ApplyValue() {
  if (!hwnd || kind != ControlKind::ProgressBar) return;
  const LONG_PTR bits = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
  if (style == ProgressBarStyle::Marquee) {
    if (!(bits & PBS_MARQUEE)) ::SetWindowLongPtrW(hwnd, GWL_STYLE, bits | PBS_MARQUEE);
    ::SendMessageW(hwnd, PBM_SETMARQUEE, TRUE, 30);
  } else {
    if (bits & PBS_MARQUEE) {
      ::SendMessageW(hwnd, PBM_SETMARQUEE, FALSE, 0);
      ::SetWindowLongPtrW(hwnd, GWL_STYLE, bits & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    }
    ::SendMessageW(hwnd, PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
    ::SendMessageW(hwnd, PBM_SETPOS, static_cast<WPARAM>(value), 0);
  }
}

void Control::Impl::ApplyGeometry() {
  if (!hwnd || kind == ControlKind::Form || !form) return;
  const auto& f = form->Backend();
  const int x = Scaled(location.X, f.scaleX);
  const int y = Scaled(location.Y, f.scaleY);
  int width = Scaled(size.Width, f.scaleX);
  int height = Scaled(size.Height, f.scaleY);
  // An auto-sized label or check box takes the size its text needs.
  if (autoSize && (kind == ControlKind::Label || kind == ControlKind::CheckBox)) {
    const SIZE needed = TextSize(hwnd, f.font, TextOf(*this));
    if (kind == ControlKind::Label) {
      width = needed.cx;
      height = needed.cy;
    } else {
      const int box = MetricFor(SM_CXMENUCHECK, f.dpi);
      width = box + ForDpi(6, f.dpi) + needed.cx;
      height = std::max<int>(box, needed.cy) + ForDpi(4, f.dpi);
    }
  }
  ::SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::Impl::ApplyEnabled() {
  if (!hwnd) return;
  if (!enabled) HandFocusOn(*this);
  ::EnableWindow(hwnd, enabled ? TRUE : FALSE);
}

void Control::Impl::ApplyVisible() {
  if (!hwnd) return;
  if (kind == ControlKind::Form) {
    // A top-level window appears with Show().
    if (laidOut) ::ShowWindow(hwnd, visible ? SW_SHOW : SW_HIDE);
    return;
  }
  if (!visible) HandFocusOn(*this);
  ::ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

void Control::Impl::ApplyToolTip() {
  if (!hwnd || kind == ControlKind::Form || !form) return;
  auto& f = form->Backend();
  if (!f.hwnd) return;
  RemoveToolTip(*this);
  if (toolTip.empty()) return;
  if (!f.toolTips) f.toolTips = MakeToolTips(f.hwnd);
  if (!f.toolTips) return;
  // The tool tip window keeps its own copy of the caption.
  std::wstring caption = win32::Wide(toolTip);
  TOOLINFOW info = ToolOf(f.hwnd, hwnd);
  info.lpszText = caption.data();
  ::SendMessageW(f.toolTips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void Control::Impl::Create() {
  if (kind != ControlKind::Form) return;  // a child's window is made in its form
  RegisterFormClass();
  hwnd = ::CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                           static_cast<Form*>(owner));
  if (hwnd) dpi = DpiOf(hwnd);
}

void Control::Impl::DetachFromForm() {
  RemoveToolTip(*this);
  // A child window cannot live without its parent: it is made anew when the
  // control is added again.
  if (hwnd) ::DestroyWindow(std::exchange(hwnd, nullptr));
}

// Names stay with the control; Windows has no place for them.
void Control::Impl::ApplyName() {}

void Control::Impl::ApplyChecked() {
  if (hwnd) ::SendMessageW(hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

Control::Impl::Extent Control::Impl::TextExtent(const std::string& line) const {
  const Control::Impl* f = form ? &form->Backend() : nullptr;
  // The width an auto-sized label takes for this text (ApplyGeometry).
  const SIZE s = TextSize(hwnd ? hwnd : (f ? f->hwnd : nullptr), f ? f->font : nullptr, win32::Wide(line));
  return {static_cast<double>(s.cx), static_cast<double>(s.cy)};
}

bool Control::Impl::HasWindow() const { return hwnd != nullptr; }

void Control::Impl::ApplyScale() {
  // The dialog font at the window's scale; the controls take it.
  HFONT old = font;
  font = DialogFont(dpi);
  for (Control* c : static_cast<Form*>(owner)->Controls().Items())
    if (HWND child = c->Backend().hwnd) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (old) ::DeleteObject(old);
  // Font scaling: design pixels times the font's character size over the
  // design character size.
  scaleX = scaleY = 1.0;
  if (ScalesByFont()) {
    const SIZE chars = CharSize(hwnd, font);
    scaleX = chars.cx / static_cast<double>(autoScaleDimensions.Width);
    scaleY = chars.cy / static_cast<double>(autoScaleDimensions.Height);
  }
}

// Sizes the window so that its client area is the scaled client size.
void Control::Impl::ApplyClientSize() {
  if (!hwnd) return;
  RECT r{0, 0, Scaled(clientSize.Width, scaleX), Scaled(clientSize.Height, scaleY)};
  const auto windowStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  AdjustForDpi(r, windowStyle, exStyle, dpi);
  ::SetWindowPos(hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The dialog manager walks the children in z-order, so the z-order is the
// tab order.
void Control::Impl::ApplyTabOrder(const std::vector<Control*>& order) {
  HWND previous = HWND_TOP;
  for (Control* c : order) {
    HWND w = c->Backend().hwnd;
    if (!w) continue;
    ::SetWindowPos(w, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
    previous = w;
  }
}

void Control::Impl::ShowForm() {
  ::ShowWindow(hwnd, SW_SHOW);
  ::UpdateWindow(hwnd);
  HWND focus = ::GetFocus();
  if (!focus || !::IsChild(hwnd, focus)) FocusFirst(hwnd);
}

void Control::Impl::CloseForm() {
  if (hwnd) ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
}

// Children go with the window; their controls forget their handles.
void Control::Impl::DisposeWindow() { DestroyFormWindow(*static_cast<Form*>(owner)); }

}  // namespace forms
