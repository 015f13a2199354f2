/*
 * Lays a gauge over one field of the frame's status bar; without a status bar or a field rectangle
 * no gauge is made and the other calls do nothing.
 */
#include "app/ui/progress_gauge.h"

#include "app/core/frame_services.h"

namespace {

bool ProgressField(wxFrame *frame, wxRect &rect) {
  wxStatusBar *status = frame != nullptr ? frame->GetStatusBar() : nullptr;
  return status != nullptr && status->GetFieldRect(orvanta::kStatusProgress, rect);
}

}  // namespace

void ProgressGauge::Start(wxFrame *frame, int range) {
  Destroy();
  wxRect rect;
  if (ProgressField(frame, rect))
    gauge_ = new wxGauge(frame->GetStatusBar(), wxID_ANY, range, rect.GetPosition(), rect.GetSize(), wxGA_HORIZONTAL,
                         wxDefaultValidator, "gauge");
}

void ProgressGauge::Advance(int drawn) {
  if (gauge_ == nullptr) return;
  gauge_->Show();
  // With nothing drawn there is no share to show, hence the pulse. Counts above the range are
  // capped: 9 drawn of 8 shows 8.
  if (drawn > 0)
    gauge_->SetValue(drawn <= gauge_->GetRange() ? drawn : gauge_->GetRange());
  else
    gauge_->Pulse();
}

void ProgressGauge::Fit(wxFrame *frame) {
  wxRect rect;
  if (gauge_ != nullptr && ProgressField(frame, rect)) gauge_->SetSize(rect);
}

void ProgressGauge::Destroy() {
  if (gauge_ == nullptr) return;
  gauge_->Destroy();
  gauge_ = nullptr;
}
