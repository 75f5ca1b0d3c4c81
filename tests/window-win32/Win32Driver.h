#pragma once
// What the tests of real windows on Windows' own controls (under Wine in the
// build) do as a person would: wait, poll, move the mouse, read a control's
// text and its tool tip. Windows only; windows.h stays in Win32Driver.cpp.
#include <functional>
#include <string>

#include "forms/Forms.h"

namespace win32driver {

// Runs `then` from a timer of the window thread after `delayMs`: after the
// input and the posted work that is pending now, outside any batch of posted
// tasks. One at a time.
void Later(std::function<void()> then, unsigned delayMs);

// Runs `then(true)` once `done()` holds, checked every `delayMs`, or
// `then(false)` after `tries` checks.
void Poll(std::function<bool()> done, std::function<void(bool)> then, int tries, unsigned delayMs);

// Moves the mouse as the hand does, to a point on the screen: the window
// below it gets WM_MOUSEMOVE.
void MoveMouseTo(long x, long y);

// The text of a control's native window.
std::wstring TextOf(const forms::Control& c);

// The caption the form's tool tip window holds for `child` ("" for none).
std::wstring TipOf(const forms::Form& form, const forms::Control& child);

}  // namespace win32driver
