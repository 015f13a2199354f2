#include "app/ui/progress_gauge.h"

#include "app/ui/frame.h"

void ProgressGauge::Start(MyFrame *frame, int range) {
  Destroy();
  wxRect rect;
  if (frame->GetStatusBar() != nullptr && frame->GetProgressRect(rect))
    gauge_ = new wxGauge(frame->GetStatusBar(), wxID_ANY, range, rect.GetPosition(), rect.GetSize(),
                         wxGA_HORIZONTAL, wxDefaultValidator, "gauge");
}

void ProgressGauge::Advance(int drawn) {
  if (gauge_ == nullptr) return;
  gauge_->Show();
  if (drawn > 0)
    gauge_->SetValue(drawn <= gauge_->GetRange() ? drawn : gauge_->GetRange());
  else
    gauge_->Pulse();
}

void ProgressGauge::Fit(MyFrame *frame) {
  wxRect rect;
  if (gauge_ != nullptr && frame->GetProgressRect(rect)) gauge_->SetSize(rect);
}

void ProgressGauge::Destroy() {
  if (gauge_ == nullptr) return;
  gauge_->Destroy();
  gauge_ = nullptr;
}
