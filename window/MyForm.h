#pragma once
// The program's one window: two folder choosers, the delete option, and the
// background job that sorts the input folder into the output folder.
#include <memory>

#include "forms/Forms.h"
#include "worker/BackgroundWorker.h"

namespace Brindlecot {

class MyForm : public forms::Form {
 public:
  MyForm();
  ~MyForm() override;

 protected:
  void Dispose(bool disposing) override;

 private:
  void InitializeComponent();

  void SelectInputBT_Click(forms::Control& sender, forms::EventArgs& e);
  void SelectOutputBT_Click(forms::Control& sender, forms::EventArgs& e);
  void SetPath(forms::TextBox& SelTextBox);

  void StartBT_Click(forms::Control& sender, forms::EventArgs& e);
  void backgroundWorker1_DoWork(BackgroundWorker& sender, DoWorkEventArgs& e);
  void BWChange(BackgroundWorker& sender, ProgressChangedEventArgs& e);
  void BWFinish(BackgroundWorker& sender, RunWorkerCompletedEventArgs& e);
  void CancelBT_Click(forms::Control& sender, forms::EventArgs& e);
  void MyForm_FormClosing(forms::Form& sender, forms::FormClosingEventArgs& e);

  std::unique_ptr<forms::Label> InputL;
  std::unique_ptr<forms::Label> ouputL;  // spelt so on purpose: users and scripts rely on that spelling
  std::unique_ptr<forms::CheckBox> DeleteFileCB;
  std::unique_ptr<forms::ProgressBar> progressBar1;
  std::unique_ptr<forms::Button> CancelBT;
  std::unique_ptr<forms::Button> StartBT;
  std::unique_ptr<forms::TextBox> InputB;
  std::unique_ptr<forms::TextBox> outputB;  // lower-case on purpose: users and scripts rely on that spelling
  std::unique_ptr<forms::Button> SelectInputBT;
  std::unique_ptr<forms::Label> CurentFileL;  // spelt so on purpose: users and scripts rely on that spelling
  std::unique_ptr<BackgroundWorker> backgroundWorker1;
  std::unique_ptr<forms::Button> SelectOutputBT;
  // Shows the end line's whole text on the status line, which may be too narrow for it.
  std::unique_ptr<forms::ToolTip> toolTip1;
  std::unique_ptr<forms::Container> components;
};

}  // namespace Brindlecot
