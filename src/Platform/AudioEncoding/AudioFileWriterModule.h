#pragma once

#include "Platform/AudioEncoding/AudioFileWriter.h"

// What the encoder module exports: one function that makes a writer, owned
// by the caller.
using MakeAudioFileWriter = AudioFileWriter *(*)();
inline constexpr char kMakeAudioFileWriterSymbol[] = "kestrinMakeAudioFileWriter";
