// One helper thread, started on the first request, serves requests in order and
// then waits for more; it lives as long as the process.
#include "prefault.h"

#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace memory {
namespace {

struct Request {
    void *data;
    std::size_t bytes;
    bool overlaps(const void *from, std::size_t size) const
    {
        const auto *begin = static_cast<const char *>(data), *other = static_cast<const char *>(from);
        return begin < other + size && other < begin + bytes;
    }
};

// Set with the first request: until then, giving memory back asks nothing.
std::atomic<bool> s_anyRequest{false};

class Prefaulter {
public:
    void add(void *data, std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        if (m_unsupported)
            return;
        if (!m_started) {
            try {
                std::thread([this] { serve(); }).detach();
            } catch (const std::system_error &) {
                m_unsupported = true;
                return;
            }
            m_started = true;
        }
        m_requests.push_back({data, bytes});
        s_anyRequest.store(true, std::memory_order_relaxed);
        m_wake.notify_one();
    }

    void withdraw(const void *data, std::size_t bytes)
    {
        std::unique_lock lock(m_mutex);
        std::erase_if(m_requests, [&](const Request &r) { return r.overlaps(data, bytes); });
        m_done.wait(lock, [&] { return !m_busy || !m_current.overlaps(data, bytes); });
    }

private:
    [[noreturn]] void serve()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_requests.empty(); });
            const Request request = m_requests.front();
            m_requests.pop_front();
            m_current = request;
            m_busy = true;
            lock.unlock();
            // Populating never writes a byte, so memory being filled meanwhile
            // keeps what was written. A kernel without it says EINVAL once.
            const bool unsupported =
                ::madvise(request.data, request.bytes, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
            lock.lock();
            m_busy = false;
            if (unsupported) {
                m_unsupported = true;
                m_requests.clear();
            }
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Request> m_requests;
    Request m_current{};
    bool m_busy = false;
    bool m_started = false;
    bool m_unsupported = false;
};

// Never destroyed: the helper may still wait on it while the process ends.
Prefaulter &prefaulter()
{
    static Prefaulter *const s_prefaulter = new Prefaulter;
    return *s_prefaulter;
}

} // namespace

void prefault(void *data, std::size_t bytes)
{
    if (data && bytes > 0)
        prefaulter().add(data, bytes);
}

void withdrawPrefault(const void *data, std::size_t bytes)
{
    // Memory reaches the thread that gives it back after its requests were made,
    // so this thread sees the flag set whenever one may be pending.
    if (s_anyRequest.load(std::memory_order_relaxed))
        prefaulter().withdraw(data, bytes);
}

} // namespace memory
