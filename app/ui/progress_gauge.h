// The status bar's progress gauge of a running job (a refresh or an export): made when the job's
// requests are known, advanced as their images are drawn (pulsing until the first one), and
// destroyed when the job ends. Its owner destroys it explicitly, before the status bar goes.
#ifndef ORVANTA_UI_PROGRESS_GAUGE_H
#define ORVANTA_UI_PROGRESS_GAUGE_H

#include <wx/wx.h>

class ProgressGauge {
 public:
  // A new gauge of `range` steps over the frame's progress field (none without a status bar).
  void Start(wxFrame *frame, int range);
  void Advance(int drawn);
  // Follows the progress field after the window changed size.
  void Fit(wxFrame *frame);
  void Destroy();

 private:
  wxGauge *gauge_ = nullptr;
};

#endif
