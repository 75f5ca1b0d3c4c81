#pragma once
// The Win32 backend's private state: what each control holds behind the
// toolkit-neutral facade of forms/Forms.h. windows.h stays in the .cpp files;
// the handle types are named by their tags only.
#include <exception>
#include <string>
#include <string_view>

#include "forms/ControlState.h"
#include "forms/Forms.h"

struct HWND__;
struct HFONT__;

namespace forms {

struct Control::Impl : ControlState {
  // The native window: a form's from its constructor, a child's from the
  // moment it is added to a form. Null once destroyed.
  HWND__* hwnd = nullptr;
  std::string name;

  // Form only.
  unsigned dpi = 96;
  HFONT__* font = nullptr;      // the dialog font at `dpi`, owned
  HWND__* lastFocus = nullptr;  // restored when the window is activated again
  HWND__* toolTips = nullptr;   // the tool tip window of its controls, made on first use

  ~Impl();

  // Creates the child window inside `form` from the cached settings.
  void CreateChild();
  // Pushes the cached text, value, geometry, state and tool tip to the window.
  void ApplyText();
  void ApplyValue();
  void ApplyGeometry();
  void ApplyEnabled();
  void ApplyVisible();
  void ApplyToolTip();
  // Takes this child's tip out of its form's tool tip window, before the
  // child window goes.
  void RemoveToolTip();
  // Forgets the native window (destroyed with its parent).
  void Detach();
};

namespace win32 {

// Registers the window classes, common controls and COM on first use.
void EnsureApplication();

// True while posted tasks run; text and value changes then wait for the end
// of the batch.
bool InBatch();
void MarkDirty(Control::Impl& impl);
void Forget(Control::Impl& impl);

// An exception that escaped an event handler or a posted task: it ends
// Application::Run, which rethrows it. Exceptions never cross a window
// procedure.
void Fail(std::exception_ptr error);

// The form whose window ends the message loop when it is destroyed.
bool IsMainWindow(HWND__* hwnd);
void MainWindowDestroyed();

template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Fail(std::current_exception());
  }
}

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace win32
}  // namespace forms
