#pragma once
// Hooks for tests that drive the real window on the Win32 backend; not for
// the program itself. The hooks of forms/FormsTesting.h (OnDrained,
// TakeError) work here too; its WidgetOf is the Qt backend's alone.
#include "forms/Forms.h"

struct HWND__;

namespace forms::testing {

// The native window of `control` (null before it is placed in a form, and
// once its window is gone).
HWND__* WindowOf(const Control& control);

// The tool tip window of `form`'s controls (null until a tip is set).
HWND__* ToolTipsOf(const Form& form);

// Makes FolderBrowserDialog show the older browse-for-folder dialog, which
// it otherwise uses only where the modern folder dialog is missing.
void UseOlderFolderDialog(bool older);

}  // namespace forms::testing
