// A workbook read on a thread of its own before anyone opens it: a program that
// knows which file it will open starts the reading while it is still loading and
// making its window, and its Open takes what was read.
#pragma once

#include "workbookfile.h"

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace xlsx {

class ReadingAhead {
public:
    // Whether reading the workbook at path ahead pays: a file of a megabyte or
    // more. A smaller one is read in a few milliseconds when it is opened, while a
    // second thread would slow the loading of the program it overlaps.
    static bool pays(const std::string &path);

    // Starts reading the workbook at path (UTF-8) at once.
    explicit ReadingAhead(std::string path);
    // Waits for the reading to end and drops what it read.
    ~ReadingAhead();
    ReadingAhead(const ReadingAhead &) = delete;
    ReadingAhead &operator=(const ReadingAhead &) = delete;

    // Waits for the reading, then gives what was read for path if the file there
    // is still the one read (same device, inode, size and modification time),
    // raising its failure (a ReadError) the same way; null for another path or a
    // file changed since. Once only: later calls give null.
    std::unique_ptr<WorkbookFile> take(const std::string &path);

private:
    // What tells one file at a path from another.
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const std::string &path);

    std::string m_path;
    FileStamp m_stamp;
    std::unique_ptr<WorkbookFile> m_file;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: it starts once the rest is in place
};

} // namespace xlsx
