#pragma once
// Hooks for tests and benchmarks that drive the real window: the native
// widget behind a control, and a look at the posting queue. Not for the
// program itself. OnDrained and TakeError work on both backends; WidgetOf on
// the Qt backend only.
#include <cstddef>
#include <exception>
#include <functional>

#include "forms/Forms.h"

class QWidget;

namespace forms::testing {

// The Qt widget that draws `control` (null once its window is gone).
QWidget* WidgetOf(const Control& control);

// Called on the user-interface thread after each batch of posted tasks has
// run and reached the widgets, with the number of tasks in the batch.
using DrainObserver = std::function<void(std::size_t tasks)>;
void OnDrained(DrainObserver observer);

// The first exception an event handler or posted task let escape outside
// Application::Run, if any; clears it.
std::exception_ptr TakeError();

}  // namespace forms::testing
