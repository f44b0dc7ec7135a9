#include "benchsupport.h"

#include "ziparchive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {

double inflateFloorSeconds(const std::string &path)
{
    const auto start = std::chrono::steady_clock::now();
    const xlsx::ZipArchive archive(path);
    static char buffer[64 * 1024];
    std::size_t total = 0;
    for (const char *part : {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml"}) {
        const auto *entry = archive.find(part);
        if (!entry) {
            std::fprintf(stderr, "%s lacks %s\n", path.c_str(), part);
            std::exit(1);
        }
        xlsx::EntryStream stream(archive, *entry);
        while (const std::size_t got = stream.read(buffer, sizeof buffer))
            total += got;
    }
    if (total == 0)
        std::exit(1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
