#pragma once
// What every control holds behind the facade of forms/Forms.h, whichever
// toolkit draws it: the settings as the program last set them. Each
// backend's Control::Impl adds its native handle and pushes these to it.
#include <atomic>
#include <mutex>
#include <string>

#include "forms/Forms.h"

namespace forms {

struct ControlState {
  Control* owner = nullptr;
  ControlKind kind = ControlKind::Label;
  Form* form = nullptr;  // the form this control was added to

  // Read from worker threads, hence guarded here rather than asked of the
  // toolkit.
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
};

}  // namespace forms
