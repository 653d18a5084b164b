#pragma once

#include <QMutex>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace Kvaro {

// QMutexLocker whose hand-over ThreadSanitizer can follow. A QMutex that is taken while another
// thread holds it waits and wakes inside Qt's library, which is not built with ThreadSanitizer,
// so the order the lock gives would be invisible to it and every access the lock guards would
// show as a race; in a ThreadSanitizer build this locker announces the order itself. Elsewhere it
// is QMutexLocker. Thread rule: as QMutexLocker.
class MutexLocker
{
public:
    explicit MutexLocker(QMutex *mutex)
        : m_mutex(mutex)
    {
        m_mutex->lock();
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(m_mutex);
#endif
    }
    ~MutexLocker()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(m_mutex);
#endif
        m_mutex->unlock();
    }
    MutexLocker(const MutexLocker &) = delete;
    MutexLocker &operator=(const MutexLocker &) = delete;

private:
    QMutex *m_mutex;
};

} // namespace Kvaro
