/*
 * Runs each keyring request as a QtKeychain job parented to m_jobs. read, write and remove each
 * set up a job and await finished(). finished() starts the job, waits for its finished signal,
 * turns its error into a Keyring outcome and schedules the job for deletion.
 */
#include "Platform/Keyring/SystemKeyring.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

#include <utility>

namespace {

// Only a success carries text. Denied access or a failed delete becomes Refused, and a missing
// backend or any other error becomes Unavailable with the job's own error text.
Keyring::Result resultOf(const QKeychain::Job &job, const QString &text)
{
    switch (job.error()) {
    case QKeychain::NoError:
        return {Keyring::Outcome::Done, text};
    case QKeychain::EntryNotFound:
        return {Keyring::Outcome::NotFound, {}};
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
    case QKeychain::CouldNotDeleteEntry:
        return {Keyring::Outcome::Refused, {}};
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
        break;
    }
    return {Keyring::Outcome::Unavailable, job.errorString()};
}

} // namespace

SystemKeyring::SystemKeyring(QString service)
    : m_service(std::move(service))
{
}

SystemKeyring::~SystemKeyring() = default;

QCoro::Task<Keyring::Result> SystemKeyring::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service, &m_jobs);
    job->setKey(key);
    QCoro::Task<Result> running = finished(job);
    co_return co_await std::move(running);
}

QCoro::Task<Keyring::Result> SystemKeyring::write(QString key, QString text)
{
    auto *job = new QKeychain::WritePasswordJob(m_service, &m_jobs);
    job->setKey(key);
    job->setTextData(text);
    QCoro::Task<Result> running = finished(job);
    co_return co_await std::move(running);
}

QCoro::Task<Keyring::Result> SystemKeyring::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service, &m_jobs);
    job->setKey(key);
    QCoro::Task<Result> running = finished(job);
    co_return co_await std::move(running);
}

QCoro::Task<Keyring::Result> SystemKeyring::finished(QKeychain::Job *job)
{
    // The plain-text settings file QtKeychain could fall back to is exactly what must not happen.
    job->setInsecureFallback(false);
    // Auto-delete is off so the job still exists when its error and text are read after the
    // signal; deleteLater below frees it.
    job->setAutoDelete(false);
    // The job starts from the event loop, so its end cannot be missed here.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Only a read job has text; a successful write or remove reports Done with an empty string.
    const auto *read = qobject_cast<const QKeychain::ReadPasswordJob *>(job);
    const Result result = resultOf(*job, read ? read->textData() : QString());
    job->deleteLater();
    co_return result;
}
