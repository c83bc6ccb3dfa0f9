#pragma once

#include "Platform/Keyring/Keyring.h"

// Where no keyring can be asked: every call answers Unavailable, with the reason.
class UnavailableKeyring final : public Keyring
{
public:
    explicit UnavailableKeyring(QString reason);

    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString text) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    QString m_reason;
};
