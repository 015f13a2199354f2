// The PDF export the export tests ask for: an A4 landscape page at 72 dpi with margins of one
// inch, everything else as the settings start.
#pragma once

#include "app/core/export_settings.h"

namespace export_fixture {

inline orvanta::ExportSettings A4LandscapePdf() {
  orvanta::ExportSettings s;
  s.pdf = true;
  s.tiff = false;
  s.dpi = 72;
  s.page_width = 11.7;
  s.page_height = 8.3;
  s.horz_margin = 1.0;
  s.vert_margin = 1.0;
  return s;
}

}  // namespace export_fixture
