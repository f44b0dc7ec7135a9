// Converting number texts, side by side with the C library in one run: reading a
// million price texts (TextToNumber against strtod) and writing the values
// (NumberToText against snprintf "%.15g"). Prints the ratios; the last line is
// "numbers parse_ratio=R format_ratio=R".
#include "numbertext.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Prices from 0.01 to 99999.99 with none, one or two decimals.
QList<QString> priceTexts(int count)
{
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> cents(1, 9999999);
    std::uniform_int_distribution<int> decimals(0, 2);
    QList<QString> texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int value = cents(random);
        switch (decimals(random)) {
        case 0: texts.append(QString::number(std::max(1, value / 100))); break;
        case 1: texts.append(QString::number(value / 10 / 10.0, 'f', 1)); break;
        default: texts.append(QString::number(value / 100.0, 'f', 2)); break;
        }
    }
    return texts;
}

// The best of a few rounds, to keep other processes out of the figure.
template <typename Work>
double bestTime(Work work)
{
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        work();
        best = std::min(best, secondsSince(start));
    }
    return best;
}

} // namespace

int main()
{
    std::setlocale(LC_ALL, "C");
    const int count = 1000000;
    const QList<QString> texts = priceTexts(count);
    // The C library reads bytes; converting the texts is not part of its time.
    std::vector<QByteArray> bytes;
    bytes.reserve(count);
    for (const QString &text : texts)
        bytes.push_back(text.toLatin1());

    std::vector<Extended> ours(count);
    std::vector<double> library(count);
    const double parseOurs = bestTime([&] {
        for (int i = 0; i < count; ++i)
            ours[i] = TextToNumber(texts[i], u'.');
    });
    const double parseLibrary = bestTime([&] {
        for (int i = 0; i < count; ++i)
            library[i] = std::strtod(bytes[i].constData(), nullptr);
    });
    for (int i = 0; i < count; ++i) {
        if (toDouble(ours[i]) != library[i]) {
            std::fprintf(stderr, "read %s as %.17g, the C library as %.17g\n", bytes[i].constData(), toDouble(ours[i]),
                         library[i]);
            return 1;
        }
    }

    // Totals as the program computes them: price times 1.5, in extended.
    std::vector<Extended> totals(count);
    const Extended fifty = Extended::fromUnsigned(50);
    const Extended hundred = Extended::fromUnsigned(100);
    for (int i = 0; i < count; ++i)
        totals[i] = ours[i] * fifty / hundred + ours[i];
    std::size_t written = 0;
    const double formatOurs = bestTime([&] {
        written = 0;
        for (int i = 0; i < count; ++i)
            written += std::size_t(NumberToText(totals[i], u'.').size());
    });
    std::size_t writtenLibrary = 0;
    const double formatLibrary = bestTime([&] {
        char buffer[32];
        writtenLibrary = 0;
        for (int i = 0; i < count; ++i)
            writtenLibrary += std::size_t(std::snprintf(buffer, sizeof buffer, "%.15g", toDouble(totals[i])));
    });
    if (written == 0 || writtenLibrary == 0)
        return 1;

    std::printf("%d price texts\n", count);
    std::printf("read:  TextToNumber %.1f ms, strtod %.1f ms\n", parseOurs * 1e3, parseLibrary * 1e3);
    std::printf("write: NumberToText %.1f ms, snprintf %%.15g %.1f ms\n", formatOurs * 1e3, formatLibrary * 1e3);
    std::printf("numbers parse_ratio=%.2f format_ratio=%.2f\n", parseOurs / parseLibrary, formatOurs / formatLibrary);
    return 0;
}
