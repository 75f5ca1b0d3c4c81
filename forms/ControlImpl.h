#pragma once
// What every control holds behind the facade of forms/Forms.h: the settings
// as the program last set them, kept here whichever toolkit draws them, the
// backend's native part (NativeControl), and the hooks through which the
// backend brings the settings to screen. For forms/ and its backends only.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "forms/Forms.h"
#ifdef _WIN32
#include "forms/win32/NativeControl.h"
#else
#include "forms/qt/NativeControl.h"
#endif

namespace forms {

struct Control::Impl : NativeControl {
  Control* owner = nullptr;
  ControlKind kind = ControlKind::Label;
  Form* form = nullptr;  // the form this control was added to

  // Read from worker threads, hence guarded here rather than asked of the
  // toolkit.
  mutable std::mutex textMutex;
  std::string text;
  std::atomic<bool> checked{false};

  std::string name;
  Point location;
  forms::Size size;
  int tabIndex = 0;
  bool autoSize = false;
  bool enabled = true;
  bool visible = true;
  bool useVisualStyleBackColor = false;
  ProgressBarStyle style = ProgressBarStyle::Blocks;
  int value = 0;
  int minimum = 0;
  int maximum = 100;
  std::string toolTip;  // set through a ToolTip; empty: none

  // Set while a change waits for the end of the current batch of posted tasks.
  bool dirty = false;

  // Form only.
  forms::Size clientSize{300, 300};
  forms::AutoScaleMode autoScaleMode = forms::AutoScaleMode::None;
  SizeF autoScaleDimensions;
  int layoutSuspended = 0;
  bool laidOut = false;
  double scaleX = 1.0;
  double scaleY = 1.0;

  std::string Text() const {
    std::lock_guard lock(textMutex);
    return text;
  }
  // Design pixels scale with the font (AutoScaleMode::Font, with dimensions).
  bool ScalesByFont() const {
    return autoScaleMode == forms::AutoScaleMode::Font && autoScaleDimensions.Width > 0 &&
           autoScaleDimensions.Height > 0;
  }

  // ---- Hooks, defined by the backend ----

  // Releases the native control.
  ~Impl();
  // Makes the native control: a form's window once the Form is whole; a
  // child's where the toolkit allows one without its parent.
  void Create();
  // The control was placed in `form`, or leaves it (`form` still set).
  void AttachToForm();
  void DetachFromForm();
  // Push one cached setting to the native control, if it has one.
  void ApplyName();
  void ApplyText();
  void ApplyValue();  // a progress bar's style, range and value
  void ApplyChecked();
  void ApplyGeometry();
  void ApplyEnabled();
  void ApplyVisible();
  void ApplyToolTip();
  // The width and height one `line` of text (UTF-8) takes in this control's
  // font, in the toolkit's pixels.
  struct Extent {
    double width = 0;
    double height = 0;
  };
  Extent TextExtent(const std::string& line) const;

  // Form only.
  bool HasWindow() const;
  // Before layout: sets scaleX and scaleY (font scaling).
  void ApplyScale();
  void ApplyClientSize();
  // The controls in keyboard order.
  void ApplyTabOrder(const std::vector<Control*>& order);
  void ShowForm();
  void CloseForm();
  // Destroys the window and its children; safe to call more than once.
  void DisposeWindow();
};

struct FolderBrowserDialog::Impl {
  std::string selectedPath;
};

}  // namespace forms
