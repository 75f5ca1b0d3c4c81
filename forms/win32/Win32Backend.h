#pragma once
// What the Win32 backend's sources share beyond the hooks of
// forms/ControlImpl.h.
#include <string>
#include <string_view>

#include "forms/ControlImpl.h"

namespace forms::win32 {

// The form whose window ends the message loop when it is destroyed.
bool IsMainWindow(HWND__* hwnd);
void MainWindowDestroyed();

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace forms::win32
