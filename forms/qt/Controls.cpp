// Controls and forms drawn with Qt 6 Widgets.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "forms/qt/QtBackend.h"

namespace forms {
namespace {

QString ToQt(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The top-level window of a form: closing it asks the form first.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(Form& form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    FormClosingEventArgs e;
    qtbackend::Guarded([&] { form_.FormClosing.Raise(form_, e); });
    if (e.Cancel)
      event->ignore();
    else
      event->accept();
  }

 private:
  Form& form_;
};

QWidget* MakeWidget(Control& owner, ControlKind kind) {
  switch (kind) {
    case ControlKind::Form:
      return new FormWidget(static_cast<Form&>(owner));
    case ControlKind::Label: {
      auto* label = new QLabel;
      // Paths are shown as they are, never as markup.
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::TextBox:
      return new QLineEdit;
    case ControlKind::Button: {
      auto* button = new QPushButton;
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, [&owner] {
        EventArgs e;
        qtbackend::Guarded([&] { owner.Click.Raise(owner, e); });
      });
      return button;
    }
    case ControlKind::CheckBox: {
      auto* box = new QCheckBox;
      QObject::connect(box, &QCheckBox::toggled, [&owner](bool on) { owner.Backend().checked = on; });
      QObject::connect(box, &QCheckBox::clicked, [&owner] {
        EventArgs e;
        qtbackend::Guarded([&] { owner.Click.Raise(owner, e); });
      });
      return box;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar;
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      return bar;
    }
  }
  return new QWidget;
}

int Scaled(int v, double factor) { return static_cast<int>(std::lround(v * factor)); }

}  // namespace

// ---- Impl ----

Control::Impl::~Impl() {
  qtbackend::Forget(*this);
  delete widget.data();
}

void Control::Impl::ApplyText() {
  if (!widget) return;
  std::string copy;
  {
    std::lock_guard lock(textMutex);
    copy = text;
  }
  const QString t = ToQt(copy);
  switch (kind) {
    case ControlKind::Form:
      widget->setWindowTitle(t);
      break;
    case ControlKind::Label:
      static_cast<QLabel*>(widget.data())->setText(t);
      break;
    case ControlKind::TextBox: {
      auto* edit = static_cast<QLineEdit*>(widget.data());
      if (edit->text() != t) edit->setText(t);
      break;
    }
    case ControlKind::Button:
    case ControlKind::CheckBox:
      static_cast<QAbstractButton*>(widget.data())->setText(t);
      break;
    case ControlKind::ProgressBar:
      break;
  }
  if (autoSize) ApplyGeometry();
}

void Control::Impl::ApplyValue() {
  if (!widget || kind != ControlKind::ProgressBar) return;
  auto* bar = static_cast<QProgressBar*>(widget.data());
  if (style == ProgressBarStyle::Marquee) {
    // An empty range is Qt's endless busy animation.
    bar->setRange(0, 0);
  } else {
    bar->setRange(minimum, maximum);
    bar->setValue(value);
  }
}

void Control::Impl::ApplyGeometry() {
  if (!widget || kind == ControlKind::Form) return;
  const double sx = form ? form->Backend().scaleX : 1.0;
  const double sy = form ? form->Backend().scaleY : 1.0;
  const QPoint at(Scaled(location.X, sx), Scaled(location.Y, sy));
  // An auto-sized label or check box takes the size its text needs.
  if (autoSize && (kind == ControlKind::Label || kind == ControlKind::CheckBox)) {
    widget->move(at);
    widget->resize(widget->sizeHint());
  } else {
    widget->setGeometry(QRect(at, QSize(Scaled(size.Width, sx), Scaled(size.Height, sy))));
  }
}

void Control::Impl::ApplyToolTip() {
  if (widget) widget->setToolTip(ToQt(toolTip));
}

// ---- Control ----

Control::Control(ControlKind kind) : kind_(kind), impl_(std::make_unique<Impl>()) {
  qtbackend::EnsureApplication();
  impl_->owner = this;
  impl_->kind = kind;
  impl_->widget = MakeWidget(*this, kind);
}

Control::~Control() {
  if (impl_->form && impl_->form != this) impl_->form->Controls().Remove(*this);
}

std::string Control::Name() const { return impl_->widget ? impl_->widget->objectName().toStdString() : std::string(); }

void Control::Name(const std::string& value) {
  if (impl_->widget) impl_->widget->setObjectName(ToQt(value));
}

std::string Control::Text() const {
  std::lock_guard lock(impl_->textMutex);
  return impl_->text;
}

void Control::Text(const std::string& value) {
  {
    std::lock_guard lock(impl_->textMutex);
    if (impl_->text == value) return;
    impl_->text = value;
  }
  if (qtbackend::InBatch())
    qtbackend::MarkDirty(*impl_);
  else
    impl_->ApplyText();
}

Point Control::Location() const { return impl_->location; }

void Control::Location(Point value) {
  impl_->location = value;
  if (impl_->form && impl_->form->Backend().laidOut) impl_->ApplyGeometry();
}

forms::Size Control::Size() const { return impl_->size; }

void Control::Size(forms::Size value) {
  impl_->size = value;
  if (impl_->form && impl_->form->Backend().laidOut) impl_->ApplyGeometry();
}

int Control::TabIndex() const { return impl_->tabIndex; }
void Control::TabIndex(int value) { impl_->tabIndex = value; }

bool Control::AutoSize() const { return impl_->autoSize; }

void Control::AutoSize(bool value) {
  impl_->autoSize = value;
  if (impl_->form && impl_->form->Backend().laidOut) impl_->ApplyGeometry();
}

bool Control::Enabled() const { return impl_->enabled; }

void Control::Enabled(bool value) {
  impl_->enabled = value;
  if (impl_->widget) impl_->widget->setEnabled(value);
}

bool Control::Visible() const { return impl_->visible; }

void Control::Visible(bool value) {
  impl_->visible = value;
  // A top-level window appears with Show(); a child follows its window.
  if (impl_->widget && (kind_ != ControlKind::Form || impl_->laidOut)) impl_->widget->setVisible(value);
}

Label::Label() : Control(ControlKind::Label) {}

TextBox::TextBox() : Control(ControlKind::TextBox) {
  // The cached text follows what is typed, for readers on other threads.
  auto* edit = static_cast<QLineEdit*>(Backend().widget.data());
  QObject::connect(edit, &QLineEdit::textChanged, [this](const QString& t) {
    std::lock_guard lock(Backend().textMutex);
    Backend().text = t.toStdString();
  });
}

bool ButtonBase::UseVisualStyleBackColor() const { return Backend().useVisualStyleBackColor; }

// The platform style draws every button; the flag is kept for the caller.
void ButtonBase::UseVisualStyleBackColor(bool value) { Backend().useVisualStyleBackColor = value; }

Button::Button() : ButtonBase(ControlKind::Button) {}

CheckBox::CheckBox() : ButtonBase(ControlKind::CheckBox) {}

bool CheckBox::Checked() const { return Backend().checked; }

void CheckBox::Checked(bool value) {
  Backend().checked = value;
  if (auto* box = static_cast<QCheckBox*>(Backend().widget.data())) box->setChecked(value);
}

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
  if (qtbackend::InBatch())
    qtbackend::MarkDirty(b);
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

ToolTip::ToolTip() { qtbackend::EnsureApplication(); }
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
  const QFontMetricsF fm(b.widget ? b.widget->font() : QApplication::font());
  const double sx = b.form ? b.form->Backend().scaleX : 1.0;
  const double sy = b.form ? b.form->Backend().scaleY : 1.0;
  return forms::Size(static_cast<int>(std::ceil(fm.horizontalAdvance(ToQt(text)) / sx)),
                     static_cast<int>(std::ceil(fm.height() / sy)));
}

// ---- Form ----

void ControlCollection::Add(Control& control) {
  auto& impl = control.Backend();
  if (impl.form == &owner_) return;
  if (impl.form) impl.form->Controls().Remove(control);
  impl.form = &owner_;
  items_.push_back(&control);
  if (impl.widget && owner_.Backend().widget) {
    impl.widget->setParent(owner_.Backend().widget);
    impl.widget->setVisible(impl.visible);
    impl.widget->setEnabled(impl.enabled);
  }
  if (owner_.Backend().laidOut) impl.ApplyGeometry();
}

void ControlCollection::Remove(Control& control) {
  auto it = std::find(items_.begin(), items_.end(), &control);
  if (it == items_.end()) return;
  items_.erase(it);
  auto& impl = control.Backend();
  impl.form = nullptr;
  if (impl.widget) impl.widget->setParent(nullptr);
}

Form::Form() : Control(ControlKind::Form), controls_(*this) { Backend().form = this; }

Form::~Form() {
  for (Control* c : controls_.items_) c->Backend().form = nullptr;
}

forms::Size Form::ClientSize() const { return Backend().clientSize; }

void Form::ClientSize(forms::Size value) {
  auto& b = Backend();
  b.clientSize = value;
  if (b.laidOut && b.widget) b.widget->resize(Scaled(value.Width, b.scaleX), Scaled(value.Height, b.scaleY));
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
  if (b.layoutSuspended > 0 || !b.widget) return;
  // Font scaling happens once: design pixels times the user's character
  // size over the design character size.
  if (!b.scaled && b.autoScaleMode == forms::AutoScaleMode::Font && b.autoScaleDimensions.Width > 0 &&
      b.autoScaleDimensions.Height > 0) {
    const QFontMetricsF fm(b.widget->font());
    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double charWidth = fm.horizontalAdvance(alphabet) / 52.0;
    b.scaleX = std::round(charWidth) / b.autoScaleDimensions.Width;
    b.scaleY = std::round(fm.height()) / b.autoScaleDimensions.Height;
    b.scaled = true;
  }
  b.laidOut = true;
  b.widget->resize(Scaled(b.clientSize.Width, b.scaleX), Scaled(b.clientSize.Height, b.scaleY));
  for (Control* c : controls_.items_) c->Backend().ApplyGeometry();
  // Keyboard order: by tab index, ties in the order the controls were added.
  std::vector<Control*> order = controls_.items_;
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* x) { return a->TabIndex() < x->TabIndex(); });
  QWidget* previous = nullptr;
  for (Control* c : order) {
    QWidget* w = c->Backend().widget;
    if (!w || w->focusPolicy() == Qt::NoFocus) continue;
    if (previous) QWidget::setTabOrder(previous, w);
    previous = w;
  }
}

void Form::Show() {
  auto& b = Backend();
  if (!b.widget) return;
  if (!b.laidOut) PerformLayout();
  b.visible = true;
  b.widget->show();
}

void Form::Close() {
  if (Backend().widget) Backend().widget->close();
}

void Form::Dispose(bool disposing) {
  // Children go with the window; their controls notice through QPointer.
  if (disposing) delete Backend().widget.data();
}

}  // namespace forms
