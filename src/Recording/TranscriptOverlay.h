#pragma once

// The floating live-transcript panel as the recorder drives it. The panel
// is a window, so the shell hands one in; the recorder never includes a view.
class TranscriptOverlay
{
public:
    virtual ~TranscriptOverlay() = default;

    // Shows the panel unless it is already shown.
    virtual void showOverlay() = 0;
    // Closes the panel; nothing happens when none is shown.
    virtual void hideOverlay() = 0;
};
