#pragma once

#include "Platform/Audio/SoundServerClient.h"

// What the sound server module exports: one function that makes the client,
// owned by the caller.
using MakeSoundServerClient = SoundServerClient *(*)();
inline constexpr char kMakeSoundServerClientSymbol[] = "kestrinMakeSoundServerClient";
