// Writes a small sample workbook: item names in column A, prices in column B.
// Usage: samplebook PATH [ROWS]
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PATH [ROWS]\n", argv[0]);
        return 2;
    }
    // Text that is no number gives 0, which like a negative count selects the plain list, one row
    // per item.
    const long rows = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
    static const struct {
        const char *name;
        double price;
    } items[] = {
        {"Apples (1 kg)", 2.49},  {"Bananas (1 kg)", 1.99}, {"Bread", 3.2},         {"Butter", 2.75},
        {"Cheese", 12.5},         {"Coffee beans", 18.75},  {"Eggs (10)", 3.49},    {"Flour", 0.99},
        {"Milk", 1.15},           {"Olive oil", 9.9},       {"Pasta", 1.79},        {"Rice", 2.29},
        {"Salt", 0.65},           {"Sugar", 1.25},          {"Tea", 4.5},           {"Tomatoes", 3.99},
        {"Water (6 x 1.5 l)", 2}, {"Wine", 15},             {"Yoghurt", 0.89},      {"Zucchini", 2.19},
        {"Bread rolls (6)", 2.4}, {"Brie", 4.95},           {"Blueberries", 3.5},   {"Broccoli", 1.69},
    };
    lxw_workbook *book = workbook_new(argv[1]);
    if (!book) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    const long count = rows > 0 ? rows : long(std::size(items));
    // 1,048,576 is the row limit of an xlsx sheet; a larger ROWS stops there.
    for (long i = 0; i < count && i < 1048576; ++i) {
        // Wraps round the 24 items: i = 24 takes the apples again, named "Apples (1 kg) #25" since
        // the suffix counts from 1.
        const auto &item = items[i % std::size(items)];
        const std::string name =
            rows > 0 ? std::string(item.name) + " #" + std::to_string(i + 1) : std::string(item.name);
        worksheet_write_string(sheet, lxw_row_t(i), 0, name.c_str(), nullptr);
        worksheet_write_number(sheet, lxw_row_t(i), 1, item.price, nullptr);
    }
    // The file is assembled and written only here, so a path that cannot be written shows up as
    // exit code 1 at this point, not at workbook_new.
    return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}
