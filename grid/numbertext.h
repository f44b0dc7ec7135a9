// The conversions between cell texts and numbers, and the pure arithmetic of a
// row's total. Every function takes the decimal separator as an argument; the
// caller passes the user's current one (locale/), so a change of the regional
// settings takes effect at the next call. The numbers are the x87 80-bit
// extended format of platform/extended/, in software on every processor (or on
// the x87 unit in a build with ORDERGRID_HARDWARE_EXTENDED).
#pragma once

#include "exception.h"
#include "extended.h"

#include <QChar>
#include <QString>

// A text that is not a number, or whose value lies beyond the extended range.
struct EConvertError : Exception {
    using Exception::Exception;
};

// A number that does not fit into a double.
struct EOverflow : Exception {
    EOverflow() : Exception("Floating point overflow") {}
};

// Reads a cell text: blanks (spaces only), one optional sign, digits with at most
// one separator, an optional exponent, blanks. Anything else, or a magnitude
// beyond the extended range, throws EConvertError naming the text as given. A
// magnitude below the range gives zero or a subnormal value; "-0" gives -0.
Extended TextToNumber(const QString &text, QChar separator);

// The general format with 15 significant digits: plain from 0.0001 up to below
// 10^15, scientific ("1.5E15", "1.5E-5") outside; zeros of either sign give "0".
// Infinities and NaNs, which the program never produces, give "INF", "-INF" and
// "NAN" instead of throwing.
QString NumberToText(Extended value, QChar separator);

// Rounds to a double (nearest, ties to even); a magnitude that rounds beyond the
// largest finite double throws EOverflow. Below the double range the result is a
// subnormal or zero.
double roundToDouble(Extended value);

// The total text of a row: price + price * percentage / 100, each operand read by
// TextToNumber and rounded to a double, the arithmetic done in extended precision.
// A bad price throws before the percentage is looked at.
QString RowTotalText(const QString &priceText, const QString &percentText, QChar separator);
