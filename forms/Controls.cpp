// The controls and forms of forms/Forms.h, whichever toolkit draws them: the
// settings are kept in Control::Impl and reach the screen through the
// backend's hooks.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "forms/Backend.h"
#include "forms/ControlImpl.h"

namespace forms {

namespace backend {

void RaiseClick(Control& control) {
  EventArgs e;
  Guarded([&] { control.Click.Raise(control, e); });
}

bool RaiseFormClosing(Form& form) {
  FormClosingEventArgs e;
  Guarded([&] { form.FormClosing.Raise(form, e); });
  return !e.Cancel;
}

void TextTyped(Control& textBox, std::string typed) {
  auto& b = textBox.Backend();
  std::lock_guard lock(b.textMutex);
  b.text = std::move(typed);
}

}  // namespace backend

// ---- Control ----

Control::Control(ControlKind kind) : kind_(kind), impl_(std::make_unique<Impl>()) {
  backend::EnsureApplication();
  impl_->owner = this;
  impl_->kind = kind;
  // A form's window waits for the Form to be whole (Form::Form).
  if (kind != ControlKind::Form) impl_->Create();
}

Control::~Control() {
  if (impl_->form && impl_->form != this) impl_->form->Controls().Remove(*this);
}

std::string Control::Name() const { return impl_->name; }

void Control::Name(const std::string& value) {
  impl_->name = value;
  impl_->ApplyName();
}

std::string Control::Text() const { return impl_->Text(); }

void Control::Text(const std::string& value) {
  {
    std::lock_guard lock(impl_->textMutex);
    if (impl_->text == value) return;
    impl_->text = value;
  }
  if (backend::InBatch())
    backend::MarkDirty(*impl_);
  else
    impl_->ApplyText();
}

namespace {

// Geometry reaches the screen once the form has been laid out.
void GeometryChanged(Control::Impl& impl) {
  if (impl.form && impl.form->Backend().laidOut) impl.ApplyGeometry();
}

}  // namespace

Point Control::Location() const { return impl_->location; }

void Control::Location(Point value) {
  impl_->location = value;
  GeometryChanged(*impl_);
}

forms::Size Control::Size() const { return impl_->size; }

void Control::Size(forms::Size value) {
  impl_->size = value;
  GeometryChanged(*impl_);
}

int Control::TabIndex() const { return impl_->tabIndex; }
void Control::TabIndex(int value) { impl_->tabIndex = value; }

bool Control::AutoSize() const { return impl_->autoSize; }

void Control::AutoSize(bool value) {
  impl_->autoSize = value;
  GeometryChanged(*impl_);
}

bool Control::Enabled() const { return impl_->enabled; }

void Control::Enabled(bool value) {
  impl_->enabled = value;
  impl_->ApplyEnabled();
}

bool Control::Visible() const { return impl_->visible; }

void Control::Visible(bool value) {
  impl_->visible = value;
  impl_->ApplyVisible();
}

Label::Label() : Control(ControlKind::Label) {}

TextBox::TextBox() : Control(ControlKind::TextBox) {}

bool ButtonBase::UseVisualStyleBackColor() const { return Backend().useVisualStyleBackColor; }

// The platform's style or theme draws every button; the flag is kept for the
// caller.
void ButtonBase::UseVisualStyleBackColor(bool value) { Backend().useVisualStyleBackColor = value; }

Button::Button() : ButtonBase(ControlKind::Button) {}

CheckBox::CheckBox() : ButtonBase(ControlKind::CheckBox) {}

bool CheckBox::Checked() const { return Backend().checked; }

void CheckBox::Checked(bool value) {
  Backend().checked = value;
  Backend().ApplyChecked();
}

// ---- ProgressBar ----

ProgressBar::ProgressBar() : Control(ControlKind::ProgressBar) {}

ProgressBarStyle ProgressBar::Style() const { return Backend().style; }

void ProgressBar::Style(ProgressBarStyle value) {
  Backend().style = value;
  Backend().ApplyValue();
}

int ProgressBar::Value() const { return Backend().value; }

void ProgressBar::Value(int value) {
  auto& b = Backend();
  value = std::clamp(value, b.minimum, std::max(b.minimum, b.maximum));
  if (b.value == value) return;
  b.value = value;
  if (backend::InBatch())
    backend::MarkDirty(b);
  else
    b.ApplyValue();
}

int ProgressBar::Minimum() const { return Backend().minimum; }

void ProgressBar::Minimum(int value) {
  Backend().minimum = value;
  Backend().value = std::max(Backend().value, value);
  Backend().ApplyValue();
}

int ProgressBar::Maximum() const { return Backend().maximum; }

void ProgressBar::Maximum(int value) {
  Backend().maximum = value;
  Backend().value = std::min(Backend().value, value);
  Backend().ApplyValue();
}

// ---- ToolTip ----

ToolTip::ToolTip() { backend::EnsureApplication(); }
ToolTip::~ToolTip() = default;

void ToolTip::SetToolTip(Control& control, const std::string& caption) {
  auto& b = control.Backend();
  if (b.toolTip == caption) return;
  b.toolTip = caption;
  b.ApplyToolTip();
}

std::string ToolTip::GetToolTip(const Control& control) const { return control.Backend().toolTip; }

// ---- TextRenderer ----

forms::Size TextRenderer::MeasureText(const std::string& text, const Control& control) {
  const auto& b = control.Backend();
  const Control::Impl::Extent s = b.TextExtent(text);
  const double sx = b.form ? b.form->Backend().scaleX : 1.0;
  const double sy = b.form ? b.form->Backend().scaleY : 1.0;
  return forms::Size(static_cast<int>(std::ceil(s.width / sx)), static_cast<int>(std::ceil(s.height / sy)));
}

// ---- FolderBrowserDialog ----

FolderBrowserDialog::FolderBrowserDialog() : impl_(std::make_unique<Impl>()) { backend::EnsureApplication(); }

FolderBrowserDialog::~FolderBrowserDialog() = default;

std::string FolderBrowserDialog::SelectedPath() const { return impl_->selectedPath; }

// ---- ControlCollection ----

void ControlCollection::Add(Control& control) {
  auto& impl = control.Backend();
  if (impl.form == &owner_) return;
  if (impl.form) impl.form->Controls().Remove(control);
  impl.form = &owner_;
  items_.push_back(&control);
  impl.AttachToForm();
  if (owner_.Backend().laidOut) impl.ApplyGeometry();
}

void ControlCollection::Remove(Control& control) {
  auto it = std::find(items_.begin(), items_.end(), &control);
  if (it == items_.end()) return;
  items_.erase(it);
  auto& impl = control.Backend();
  impl.DetachFromForm();
  impl.form = nullptr;
}

// ---- Form ----

Form::Form() : Control(ControlKind::Form), controls_(*this) {
  Backend().form = this;
  Backend().Create();
}

Form::~Form() {
  Backend().DisposeWindow();
  for (Control* c : controls_.items_) c->Backend().form = nullptr;
}

forms::Size Form::ClientSize() const { return Backend().clientSize; }

void Form::ClientSize(forms::Size value) {
  auto& b = Backend();
  b.clientSize = value;
  if (b.laidOut) b.ApplyClientSize();
}

forms::AutoScaleMode Form::AutoScaleMode() const { return Backend().autoScaleMode; }
void Form::AutoScaleMode(forms::AutoScaleMode value) { Backend().autoScaleMode = value; }
SizeF Form::AutoScaleDimensions() const { return Backend().autoScaleDimensions; }
void Form::AutoScaleDimensions(SizeF value) { Backend().autoScaleDimensions = value; }

void Form::SuspendLayout() { ++Backend().layoutSuspended; }

void Form::ResumeLayout(bool performLayout) {
  auto& b = Backend();
  if (b.layoutSuspended > 0) --b.layoutSuspended;
  if (performLayout) PerformLayout();
}

void Form::PerformLayout() {
  auto& b = Backend();
  if (b.layoutSuspended > 0 || !b.HasWindow()) return;
  b.ApplyScale();
  b.laidOut = true;
  b.ApplyClientSize();
  for (Control* c : controls_.items_) c->Backend().ApplyGeometry();
  // Keyboard order: by tab index, ties in the order the controls were added.
  std::vector<Control*> order = controls_.items_;
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* x) { return a->TabIndex() < x->TabIndex(); });
  b.ApplyTabOrder(order);
}

void Form::Show() {
  auto& b = Backend();
  if (!b.HasWindow()) return;
  if (!b.laidOut) PerformLayout();
  b.visible = true;
  b.ShowForm();
}

void Form::Close() { Backend().CloseForm(); }

void Form::Dispose(bool disposing) {
  // Children go with the window; their controls notice and forget theirs.
  if (disposing) Backend().DisposeWindow();
}

}  // namespace forms
