/*
 * Turns clicks on a clip's control into calls on one media player, and carries the player's
 * answers back to the element, the status line and the page. Toggle() loads, pauses or resumes;
 * after a successful start the timer drives OnPoll(), which hands each changed status to Show().
 * `current` is the element those answers belong to and `shown` the text last put in the status
 * line. Stop() writes to that element, so it must run while the element still exists.
 */
#include "om3clips.h"

#include "bkmedia.h"

namespace {

// How often the player's messages are read while a clip is loaded, ms:
// often enough that a click's effect shows at once.
const int kPollPeriodMs = 100;

}  // namespace

om3clips::om3clips(std::function<void(const wxString&)> showStatus, std::function<void()> redraw)
    : pollTimer(this), showStatus(std::move(showStatus)), redraw(std::move(redraw)) {
    Bind(wxEVT_TIMER, &om3clips::OnPoll, this, pollTimer.GetId());
}

// Does not go through Stop(): the element's document may be gone by now, so neither it nor the
// callbacks are touched.
om3clips::~om3clips() {
    pollTimer.Stop();
    player.stop();
}

wxString om3clips::ClipName() const {
    return wxString(getMediaInfo(current).label.c_str());
}

void om3clips::Toggle(ldomElement* clip) {
    if (!clip) return;
    // The same clip with nothing loaded, after its end or a failure, falls through and is read and
    // played from the start.
    if (clip == current && player.isLoaded()) {
        BkMediaState state = getMediaInfo(clip).state;
        // The state is read once, before either call, so a pause is not undone by the next line.
        if (state == BkMediaState::Playing) player.pause();
        if (state == BkMediaState::Paused) player.resume();
        Show(player.poll());
        return;
    }
    Stop();
    current = clip;
    std::string error;
    OmMediaBytes bytes = readMediaEntry(clip->getDocument(), getMediaInfo(clip).path, error);
    if (!bytes || !player.play(bytes, error)) {
        OmMediaPlayer::Status failed;
        failed.state = BkMediaState::Failed;
        failed.error = error;
        // Without this flag Show() would drop the failure unseen.
        failed.changed = true;
        Show(failed);
        return;
    }
    Show(player.poll());
    pollTimer.Start(kPollPeriodMs);
}

void om3clips::Stop() {
    pollTimer.Stop();
    player.stop();
    if (current) {
        BkMediaState state = getMediaInfo(current).state;
        // A failed clip keeps its Failed state; only a playing or paused one becomes Stopped.
        if (state == BkMediaState::Playing || state == BkMediaState::Paused)
            setMediaStatus(current, BkMediaState::Stopped, -1);
    }
    current = nullptr;
    if (!shown.empty()) showStatus(wxEmptyString);
    shown.clear();
}

void om3clips::OnPoll(wxTimerEvent&) {
    OmMediaPlayer::Status status = player.poll();
    // Shown before the timer stops, so the clip's last change is not lost.
    if (status.changed) Show(status);
    if (!player.isLoaded()) pollTimer.Stop();
}

wxString om3clips::StatusText(const OmMediaPlayer::Status& status) const {
    wxString name = ClipName();
    switch (status.state) {
        case BkMediaState::Playing:
            return "Playing " + name;
        case BkMediaState::Paused:
            return "Paused " + name;
        case BkMediaState::Stopped:
            return name + " played to its end";
        case BkMediaState::Failed:
            break;
    }
    return "Cannot play " + name +
           (status.error.empty() ? wxString() : ": " + wxString::FromUTF8(status.error));
}

// The status line is set only when its text changes (the place, redrawn on
// the control each second, is not in it), so other messages stay readable.
void om3clips::Show(const OmMediaPlayer::Status& status) {
    if (!current || !status.changed) return;
    setMediaStatus(current, status.state, status.durationMs, status.positionMs);
    wxString text = StatusText(status);
    if (text != shown) {
        shown = text;
        showStatus(shown);
    }
    redraw();
}
