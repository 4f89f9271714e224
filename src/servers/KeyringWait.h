#pragma once
// One keyring call waited for without freezing the window in silence. A
// locked keyring can keep a call waiting for as long as its unlock prompt
// stays unanswered; after a moment the window says that it waits for the
// system keyring and offers to stop waiting, which counts as the call's
// failure. The call itself goes on to its end (a late `done` is ignored);
// KeychainStore watches for that end and counts the keyring as held up
// until then.
//
// run() hands `start` a `done` to call once when the call has ended (it may
// be called later, after the user stopped waiting: it is then ignored).
// Until noticeDelayMilliseconds have passed no user input is handled; after
// that only the notice takes input (it is application-modal).
//
//   const bool ended = KeyringWait::run([&](std::function<void()> done) {
//       QObject::connect(job, &Job::finished, job, done);
//       job->start();
//   });

#include <functional>

namespace KeyringWait {

inline constexpr int noticeDelayMilliseconds = 600;

// True when the call ended, false when the user stopped waiting.
bool run(const std::function<void(std::function<void()> done)> &start);

} // namespace KeyringWait
