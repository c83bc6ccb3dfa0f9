#pragma once

#include "Platform/ImageDecoding/HeifImageDecoder.h"

// What the HEIF module exports: one function that makes a decoder, owned by
// the caller.
using MakeHeifImageDecoder = HeifImageDecoder *(*)();
inline constexpr char kMakeHeifImageDecoderSymbol[] = "kestrinMakeHeifImageDecoder";
