// The application object: creates and shows the main window, then prepares the database
// and reads the settings. A database failure does not stop the start.
#include <wx/wx.h>

#include "app/ui/frame.h"

class MyApp : public wxApp {
 public:
  bool OnInit() override;
};

wxIMPLEMENT_APP(MyApp);

bool MyApp::OnInit() {
  auto *frame = new MyFrame("Orvanta      [free WMS viewer]", wxPoint(0, 0), wxSize(800, 600));
  frame->Show(true);
  SetTopWindow(frame);
  frame->CreateDatabase();
  frame->LoadConfig();
  return true;
}
