// The reading thread writes only the file or the failure, and the program's
// thread reads them only after joining it.
#include "readingahead.h"

#include <sys/stat.h>

#include <utility>

namespace xlsx {

bool ReadingAhead::pays(const std::string &path)
{
    constexpr off_t PaysFrom = off_t(1) << 20;
    const FileStamp stamp = stampOf(path);
    return stamp.exists && stamp.size >= PaysFrom;
}

// The stamp is taken before the thread starts, so a file replaced during the reading no longer
// matches in take().
ReadingAhead::ReadingAhead(std::string path)
    : m_path(std::move(path)), m_stamp(stampOf(m_path)), m_thread([this] {
          try {
              m_file = WorkbookFile::open(m_path);
          } catch (...) {
              // An exception leaving a thread's function would end the program, so it waits here
              // for take().
              m_failure = std::current_exception();
          }
      })
{
}

ReadingAhead::~ReadingAhead()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::unique_ptr<WorkbookFile> ReadingAhead::take(const std::string &path)
{
    // The join below leaves the thread unjoinable, which is how a second call is recognised.
    if (!m_thread.joinable())
        return nullptr;
    m_thread.join();
    std::unique_ptr<WorkbookFile> file = std::move(m_file);
    const std::exception_ptr failure = std::exchange(m_failure, nullptr);
    // Checked before the failure is raised: an error in a file since replaced must not reach the
    // caller.
    if (path != m_path || stampOf(path) != m_stamp)
        return nullptr;
    if (failure)
        std::rethrow_exception(failure);
    return file;
}

ReadingAhead::FileStamp ReadingAhead::stampOf(const std::string &path)
{
    struct stat status {};
    // A missing file gets the empty stamp, so one missing both times compares equal and take()
    // raises the failure kept from opening it.
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {true, status.st_dev, status.st_ino, status.st_size,
            std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

} // namespace xlsx
