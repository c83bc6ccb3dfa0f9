#pragma once

// Where a chat attachment comes from.
enum class AttachmentOption { uploadFromComputer };
