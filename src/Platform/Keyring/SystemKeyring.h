#pragma once

#include "Platform/Keyring/Keyring.h"

#include <QObject>

namespace QKeychain {
class Job;
}

// The keyring service of the desktop (Secret Service or KWallet) through
// QtKeychain, never its plain-text fallback.
class SystemKeyring final : public Keyring
{
public:
    // Entries are kept under `service` (the program's id).
    explicit SystemKeyring(QString service);
    ~SystemKeyring() override;

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString text) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    QCoro::Task<Result> finished(QKeychain::Job *job);

    QString m_service;
    // Parent of the running jobs, so none outlives the keyring.
    QObject m_jobs;
};
