// The application object and the start-up services: the program's files,
// the fonts, the hyphenation dictionary and the built-in icon archive.
#ifndef OMBREL_OM3APP_H
#define OMBREL_OM3APP_H

#include <wx/wx.h>

#include "bkstring.h"

class om3app : public wxApp {
public:
    om3app();
    bool OnInit() override;
    int OnExit() override;

private:
    // The toolkit tells the application of the session's end: the main
    // window saves the place and the settings (om3Frame::OnEndSession).
    void OnSessionEnding(wxCloseEvent& event);
};

wxDECLARE_APP(om3app);

// Full paths of "om3.ini" and "om3hist.bmk" in the user data folder, which
// is created (readable by its owner only) when missing.
lString16 SettingsFilePath();
lString16 HistoryFilePath();
// The path, after creating the file empty and readable by its owner only
// (0600) when it does not exist: what is written over it stays private.
lString16 PrivateFileForWriting(const lString16& path);

// Loads the dictionary at the path; a message on standard error when it
// cannot be opened.
void LoadHyphenationDictionary(const lString8& path);
// The whole file as bytes; empty when it cannot be opened or is empty.
lString8 ReadTextFile(const lString8& path);

#endif
