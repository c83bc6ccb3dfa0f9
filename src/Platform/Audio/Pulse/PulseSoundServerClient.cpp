/*
 * Answers the two source questions with a one-off probe on a plain libpulse main loop run on the
 * caller's thread, and leaves record streams to PulseCaptureSession. listSources connects a
 * context, then spins prepare, poll and dispatch until contextStateChanged or sourceListed marks
 * the shared ProbeState done, or the deadline passes. Once the context is ready it asks for the
 * source list, and sourceListed sorts each entry into input or monitor. Each public question runs
 * a whole probe of its own.
 */
#include "Platform/Audio/Pulse/PulseSoundServerClient.h"

#include "Platform/Audio/Pulse/PulseCaptureSession.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <memory>

namespace {

// Filled by the callbacks through their userdata pointer while it lives on listSources' stack;
// done is what ends the polling loop.
struct ProbeState
{
    bool done = false;
    bool foundInput = false;
    bool foundMonitor = false;
};

void sourceListed(pa_context *, const pa_source_info *info, int endOfList, void *userdata)
{
    auto *state = static_cast<ProbeState *>(userdata);
    if (endOfList) {
        state->done = true;
        return;
    }
    // A monitor records what an output plays, not what the user says.
    if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        state->foundInput = true;
    else if (info)
        state->foundMonitor = true;
}

void contextStateChanged(pa_context *context, void *userdata)
{
    auto *state = static_cast<ProbeState *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        // The operation is unreferenced at once, which does not cancel it, so sourceListed still
        // gets each entry; a null operation means no list will come, so the probe ends.
        if (pa_operation *listing = pa_context_get_source_info_list(context, &sourceListed, state))
            pa_operation_unref(listing);
        else
            state->done = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        state->done = true;
        break;
    default:
        break;
    }
}

struct LoopDeleter
{
    void operator()(pa_mainloop *loop) const { pa_mainloop_free(loop); }
};

struct ContextDeleter
{
    void operator()(pa_context *context) const
    {
        // Cleared before disconnecting so the state change this causes does not reach
        // contextStateChanged with a state that is about to go away.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

// The server's sources, listed on a main loop of the caller's; not done
// when there is no server or no answer within `timeout`.
ProbeState listSources(std::chrono::milliseconds timeout)
{
    ProbeState state;
    const std::unique_ptr<pa_mainloop, LoopDeleter> loop(pa_mainloop_new());
    if (!loop)
        return state;
    {
        // Scoped so the context is disconnected and freed before the loop it was made on.
        const std::unique_ptr<pa_context, ContextDeleter> context(
            pa_context_new(pa_mainloop_get_api(loop.get()), "Kestrin input probe"));
        if (!context)
            return state;
        pa_context_set_state_callback(context.get(), &contextStateChanged, &state);
        // The server named by PULSE_SERVER or the desktop's own; none is started for us.
        if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return state;
        // prepare takes its poll time-out in microseconds: with a 500 ms timeout the first turn
        // may wait up to 500000 µs, and later turns only what is left.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!state.done) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            if (pa_mainloop_prepare(loop.get(), int(left.count())) < 0 || pa_mainloop_poll(loop.get()) < 0
                || pa_mainloop_dispatch(loop.get()) < 0)
                break;
        }
    }
    return state;
}

} // namespace

std::unique_ptr<AudioCaptureSession> PulseSoundServerClient::makeCaptureSession(
    AudioCaptureSettings settings, AudioCaptureSession::Callbacks callbacks) const
{
    return std::make_unique<PulseCaptureSession>(std::move(settings), std::move(callbacks));
}

bool PulseSoundServerClient::hasInputSource(std::chrono::milliseconds timeout) const
{
    const ProbeState state = listSources(timeout);
    // A probe that never finished answers no, even if it had already seen an input.
    return state.done && state.foundInput;
}

bool PulseSoundServerClient::hasOutputMonitor(std::chrono::milliseconds timeout) const
{
    const ProbeState state = listSources(timeout);
    return state.done && state.foundMonitor;
}
