#include "Platform/WindowList/UnavailableWindowList.h"

UnavailableWindowList::UnavailableWindowList(QString reason, QObject *parent)
    : WindowList(parent)
    , m_reason(std::move(reason))
{
}
