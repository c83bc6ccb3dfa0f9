#pragma once

#include "Platform/VideoDecoding/VideoDecoder.h"

// What the decoder module exports: one function that makes a decoder,
// owned by the caller, who deletes it before unloading the module.
using MakeVideoDecoder = VideoDecoder *(*)();
inline constexpr char kMakeVideoDecoderSymbol[] = "kestrinMakeVideoDecoder";
