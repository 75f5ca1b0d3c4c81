#pragma once
// The Qt 6 Widgets backend's private state: what each control holds behind
// the toolkit-neutral facade of forms/Forms.h.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <exception>
#include <mutex>
#include <string>

#include "forms/Forms.h"

namespace forms {

struct Control::Impl {
  Control* owner = nullptr;
  ControlKind kind = ControlKind::Label;
  // Deleted with the control, or earlier with the form's window.
  QPointer<QWidget> widget;
  Form* form = nullptr;  // the form this control was added to

  // Read from worker threads, hence guarded here rather than asked of Qt.
  mutable std::mutex textMutex;
  std::string text;
  std::atomic<bool> checked{false};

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

  // Set while a change waits for the end of the current batch of posted tasks.
  bool dirty = false;

  // Form only.
  forms::Size clientSize{300, 300};
  forms::AutoScaleMode autoScaleMode = forms::AutoScaleMode::None;
  SizeF autoScaleDimensions;
  int layoutSuspended = 0;
  bool laidOut = false;
  bool scaled = false;
  double scaleX = 1.0;
  double scaleY = 1.0;

  ~Impl();

  // Pushes the cached text, value and geometry to the widget.
  void ApplyText();
  void ApplyValue();
  void ApplyGeometry();
};

namespace qtbackend {

// Creates the QApplication on first use (the program has no other place to).
void EnsureApplication();

// True while posted tasks run; property changes then wait for EndBatch.
bool InBatch();
void MarkDirty(Control::Impl& impl);
void Forget(Control::Impl& impl);

// An exception that escaped an event handler or a posted task: it ends
// Application::Run, which rethrows it.
void Fail(std::exception_ptr error);

// Runs `f` as an event handler: exceptions go to Fail.
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
    Fail(std::current_exception());
  }
}

}  // namespace qtbackend
}  // namespace forms
