#include "Platform/WindowList/WindowList.h"

WindowList::WindowList(QObject *parent)
    : QObject(parent)
{
}

WindowList::~WindowList() = default;
