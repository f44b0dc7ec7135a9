// Workbooks written at test time by a real third-party writer, in a temporary
// directory of their own.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <variant>
#include <vector>

struct TestCell {
    std::variant<std::monostate, QString, double> value;
    const char *numberFormat = nullptr; // e.g. "0.00"; none = General
};

// One row: column A, column B, ...; a row index of its own is given by position
// (first row = worksheet row `firstRow`).
using TestRow = std::vector<TestCell>;

// Writes test.xlsx into a fresh temporary directory and returns that directory.
class TestWorkbook {
public:
    explicit TestWorkbook(const std::vector<TestRow> &rows, int firstRow = 1);
    // A workbook of `count` items "Item 1".. with prices 1.25, 2.50, ...
    static std::vector<TestRow> items(int count);

    QString directory() const { return m_directory.path(); }
    QString path() const { return m_directory.filePath(QStringLiteral("test.xlsx")); }
    // A program path inside the directory, for the form's start-up.
    QString programPath() const { return m_directory.filePath(QStringLiteral("ordergrid")); }

private:
    QTemporaryDir m_directory;
};
