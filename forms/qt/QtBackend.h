#pragma once
// The Qt 6 Widgets backend's private state: what each control holds behind
// the toolkit-neutral facade of forms/Forms.h.
#include <QPointer>
#include <QWidget>
#include <exception>
#include <string>

#include "forms/ControlState.h"
#include "forms/Forms.h"

namespace forms {

struct Control::Impl : ControlState {
  // Deleted with the control, or earlier with the form's window.
  QPointer<QWidget> widget;
  bool scaled = false;  // form only

  ~Impl();

  // Pushes the cached text, value, geometry and tool tip to the widget.
  void ApplyText();
  void ApplyValue();
  void ApplyGeometry();
  void ApplyToolTip();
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
