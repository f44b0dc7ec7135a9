// The user's number symbols: a program-wide setting read from the C library's
// view of the user's locale at start-up and again on every settings-change notice
// (settingsnotice.h). Only this folder asks the system; everything else is handed
// the separator.
#pragma once

#include <QChar>
#include <QString>

#include <functional>
#include <optional>

// The symbols as a locale states them; either may be empty or longer than one
// character.
struct NumericSymbols {
    QString decimalPoint;
    QString thousandsSeparator;
};

// The decimal separator in force: the user's decimal symbol when that is exactly
// one character, "." when it is longer, empty or cannot be read.
QChar decimalSeparator();

// The user's grouping character when the locale names exactly one that differs
// from the decimal separator; otherwise "." where the decimal separator is ","
// and "," everywhere else.
QChar thousandsSeparator();

// Resets the program's locale to the user's default (LC_ALL, LC_NUMERIC, LANG of
// the environment) and reads the symbols anew. When the environment names a
// locale the system does not have, only its numeric part is tried, and failing
// that the symbols count as unreadable.
void readUserSettings();

// Tests replace the C library's reading: the reader returns the symbols, or
// nothing when they cannot be read. An empty reader restores the C library.
using NumericSymbolsReader = std::function<std::optional<NumericSymbols>()>;
void setUserLocaleReader(NumericSymbolsReader reader);
