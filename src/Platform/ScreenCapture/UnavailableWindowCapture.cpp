/*
 * Keeps the reason handed in, which unavailableReason returns unchanged.
 */
#include "Platform/ScreenCapture/UnavailableWindowCapture.h"

UnavailableWindowCapture::UnavailableWindowCapture(QString reason)
    : m_reason(std::move(reason))
{
}
