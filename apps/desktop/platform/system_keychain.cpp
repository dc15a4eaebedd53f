/*
 * Reads, writes and removes keychain items as coroutines over qtkeychain jobs. Each operation
 * creates a job, sets its key and awaits runJob(), which copies the result into a JobOutcome
 * before the job deletes itself. A missing entry is a normal result for read and remove; other
 * errors and timeouts are thrown as KeychainError.
 */
#include "desktop/platform/system_keychain.h"

#include <QPointer>
#include <qt6keychain/keychain.h>

#include "brenvoly/build_settings.h"
#include "shared/util/signal_wait.h"

namespace brenvoly {

namespace {

struct JobOutcome {
    // Starts as an error so that an outcome nobody filled in can't pass for success.
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
    QByteArray data;
};

// Starts `job` and waits for it at most `timeout`. A job that runs late finishes and frees
// itself (auto-delete) without anybody reading it.
QCoro::Task<JobOutcome> runJob(QKeychain::Job* job, std::chrono::milliseconds timeout,
                               const char* what) {
    job->setAutoDelete(true);
    // The job deletes itself, so this pointer, which turns null at that moment, is what tells
    // whether it can still be touched.
    QPointer<QKeychain::Job> guard(job);
    JobOutcome outcome;
    bool done = false;
    // The finished signal is read right when it is emitted, before the job deletes itself.
    QObject::connect(job, &QKeychain::Job::finished, job, [&outcome, &done](QKeychain::Job* j) {
        done = true;
        outcome.error = j->error();
        outcome.errorText = j->errorString();
        // Only a read job carries data; write and remove leave it empty.
        if (auto* r = qobject_cast<QKeychain::ReadPasswordJob*>(j); r && j->error() == QKeychain::NoError) {
            outcome.data = r->binaryData();
        }
    });
    job->start();
    // A job that finished inside start() has already emitted its signal, and waiting for it now
    // would last until the timeout.
    if (!done && guard) {
        co_await waitForSignal(job, &QKeychain::Job::finished, timeout);
    }
    // The handler was connected before the wait, so done is already set when the signal ends the
    // wait; still false means no result came.
    if (!done) {
        if (guard) {
            // Nobody waits any more: drop our handler, the job finishes on its own.
            QObject::disconnect(guard, &QKeychain::Job::finished, guard, nullptr);
        }
        throw KeychainError(std::string("Keychain ") + what + " timed out");
    }
    co_return outcome;
}

[[noreturn]] void fail(const char* what, const JobOutcome& o) {
    throw KeychainError(std::string("Keychain ") + what + " failed (" + std::to_string(int(o.error)) +
                        "): " + o.errorText.toStdString());
}

}  // namespace

SystemKeychain::SystemKeychain(QString service, std::chrono::milliseconds timeout)
    : service_(service.isEmpty() ? QString::fromUtf8(settings::kAppId) : std::move(service)),
      timeout_(timeout) {}

QCoro::Task<std::optional<QByteArray>> SystemKeychain::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    const JobOutcome o = co_await runJob(job, timeout_, "read");
    if (o.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (o.error != QKeychain::NoError) {
        fail("read", o);
    }
    // An entry that exists but is empty gives an empty array, distinct from the nullopt of a
    // missing one.
    co_return o.data;
}

QCoro::Task<void> SystemKeychain::write(QString key, QByteArray data) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setBinaryData(data);
    const JobOutcome o = co_await runJob(job, timeout_, "write");
    if (o.error != QKeychain::NoError) {
        fail("write", o);
    }
}

QCoro::Task<void> SystemKeychain::remove(QString key) {
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    const JobOutcome o = co_await runJob(job, timeout_, "remove");
    // Removing an entry that isn't there counts as success, so the call can be repeated.
    if (o.error != QKeychain::NoError && o.error != QKeychain::EntryNotFound) {
        fail("remove", o);
    }
}

}  // namespace brenvoly
