// Enter and Escape the same way in every dialog: Enter from any control (a check box, a radio
// box, a closed list, a field) is a click on the dialog's default button, Escape a click on its
// cancel button. The toolkit alone lets Enter activate the default button only from a text
// field, and a read-only list reopens itself on Enter instead.
#ifndef ORVANTA_APP_UI_DIALOG_KEYS_H
#define ORVANTA_APP_UI_DIALOG_KEYS_H

#include <wx/wx.h>

// Makes the button `default_id` the dialog's default (drawn as such) and binds the keys. A
// focused button keeps Enter for itself, and so does a multi-line field.
void BindDialogKeys(wxDialog *dialog, int default_id = wxID_OK);

#endif
