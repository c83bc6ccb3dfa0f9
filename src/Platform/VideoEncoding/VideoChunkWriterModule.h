#pragma once

#include "Platform/VideoEncoding/VideoChunkWriter.h"

// What the encoder module exports: one function that makes a writer, owned
// by the caller.
using MakeVideoChunkWriter = VideoChunkWriter *(*)();
inline constexpr char kMakeVideoChunkWriterSymbol[] = "kestrinMakeVideoChunkWriter";
