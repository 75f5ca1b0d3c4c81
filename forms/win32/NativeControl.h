#pragma once
// The Win32 backend's part of each control (forms/ControlImpl.h). windows.h
// stays in the .cpp files; the handle types are named by their tags only.
struct HWND__;
struct HFONT__;

namespace forms {

struct NativeControl {
  // The native window: a form's from its constructor, a child's from the
  // moment it is added to a form. Null once destroyed.
  HWND__* hwnd = nullptr;

  // Form only.
  unsigned dpi = 96;
  HFONT__* font = nullptr;      // the dialog font at `dpi`, owned
  HWND__* lastFocus = nullptr;  // restored when the window is activated again
  HWND__* toolTips = nullptr;   // the tool tip window of its controls, made on first use
};

}  // namespace forms
