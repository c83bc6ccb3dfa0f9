#pragma once

#include "Platform/ImageDecoding/ScaledImageDecoder.h"

// What the JPEG module exports: one function that makes a decoder, owned by
// the caller, who deletes it before unloading the module.
using MakeScaledImageDecoder = ScaledImageDecoder *(*)();
inline constexpr char kMakeScaledImageDecoderSymbol[] = "kestrinMakeScaledImageDecoder";
