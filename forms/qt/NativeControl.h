#pragma once
// The Qt 6 Widgets backend's part of each control (forms/ControlImpl.h).
#include <QPointer>
#include <QWidget>

namespace forms {

struct NativeControl {
  // Deleted with the control, or earlier with the form's window.
  QPointer<QWidget> widget;
  bool scaled = false;  // form only: font scaling happens once
};

}  // namespace forms
