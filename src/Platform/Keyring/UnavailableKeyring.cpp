/*
 * Answers every read, write and remove with Unavailable and the reason given at construction,
 * ignoring key and text, without waiting for anything.
 */
#include "Platform/Keyring/UnavailableKeyring.h"

UnavailableKeyring::UnavailableKeyring(QString reason)
    : m_reason(std::move(reason))
{
}

QCoro::Task<Keyring::Result> UnavailableKeyring::read(QString)
{
    co_return Result{Outcome::Unavailable, m_reason};
}

QCoro::Task<Keyring::Result> UnavailableKeyring::write(QString, QString)
{
    co_return Result{Outcome::Unavailable, m_reason};
}

QCoro::Task<Keyring::Result> UnavailableKeyring::remove(QString)
{
    co_return Result{Outcome::Unavailable, m_reason};
}
