#pragma once
// The seam between the toolkit-neutral half of forms/ and the backend that
// draws it. The shared sources (forms/Controls.cpp, forms/Application.cpp)
// keep every setting, the control collection, layout's bookkeeping, the
// posting queue and the error slot; a backend supplies the hooks of
// Control::Impl (forms/ControlImpl.h) and the few functions below marked
// "backend".
#include <exception>
#include <functional>
#include <string>

#include "forms/Forms.h"

namespace forms::backend {

// Backend: sets up the toolkit on first use (the program has no other place
// to).
void EnsureApplication();

// Backend: makes the receiver of the posting queue's wake-ups on the
// user-interface thread; the function it returns, called from any thread,
// makes that thread call RunPosted() soon.
std::function<void()> MakeWaker();

// Backend: runs the message loop of `mainForm`, shown already, until it has
// closed or QuitMessageLoop is called.
void RunMessageLoop(Form& mainForm);
void QuitMessageLoop(int code);

// The toolkit's events as the facade's; exceptions go to Fail.
void RaiseClick(Control& control);
// False when a FormClosing handler cancels the close.
bool RaiseFormClosing(Form& form);
// The user typed into a text box: the cached text follows, for readers on
// other threads.
void TextTyped(Control& textBox, std::string typed);

// Runs the tasks posted so far, then brings the controls they changed to
// screen once.
void RunPosted();

// True while posted tasks run; text and value changes then wait for the end
// of the batch (MarkDirty) instead of reaching the screen one by one.
bool InBatch();
void MarkDirty(Control::Impl& impl);
// The control goes away before the batch ends.
void Forget(Control::Impl& impl);

// True inside Application::Run.
bool InRun();

// An exception that escaped an event handler or a posted task: it ends
// Application::Run, which rethrows it. Exceptions never cross the toolkit.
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

}  // namespace forms::backend
