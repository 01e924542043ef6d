// The book's audio and video clips in the reader window: a click (or Enter
// on the focused control) plays a clip, pauses it, or resumes it; one clip
// plays at a time. What happens is told in the status line ("Playing
// NAME", "Paused", the error when there is no sound device) and drawn on
// the control (pause glyph, duration). Video plays its sound only: its
// pictures are not shown. Closing the book, opening another or quitting
// stops the clip.
#ifndef OMBREL_OM3CLIPS_H
#define OMBREL_OM3CLIPS_H

#include <wx/timer.h>
#include <wx/wx.h>

#include <functional>

#include "ldomdocument.h"
#include "ommediaplayer.h"

class om3clips : public wxEvtHandler {
public:
    // `showStatus` puts a text into the status line; `redraw` draws the page
    // again (the control shows the clip's state).
    om3clips(std::function<void(const wxString&)> showStatus, std::function<void()> redraw);
    ~om3clips() override;

    // Plays the clip of the `media` element, or pauses / resumes it when it
    // is the one loaded. The element is lent: Stop() before its document goes.
    void Toggle(ldomElement* clip);
    // Stops the clip and forgets its element; the status line is cleared of
    // the clip's message.
    void Stop();

private:
    void OnPoll(wxTimerEvent& event);
    void Show(const OmMediaPlayer::Status& status);
    wxString ClipName() const;
    wxString StatusText(const OmMediaPlayer::Status& status) const;

    OmMediaPlayer player;
    ldomElement* current = nullptr;
    wxTimer pollTimer;
    wxString shown;  // the status line text last put there, "" none
    std::function<void(const wxString&)> showStatus;
    std::function<void()> redraw;
};

#endif
