#include "app/ui/map_view.h"

MyMapView::MyMapView(MyFrame *parent, wxWindowID id)
    : wxPanel(reinterpret_cast<wxWindow *>(parent), id, wxDefaultPosition, wxDefaultSize, wxBORDER_SUNKEN),
      frame_(parent) {
  SetBackgroundColour(*wxWHITE);
}
