// The General format: the number in at most 11 characters (the minus sign not
// counted), plain where it fits and scientific where it does not.
#include "decimalform.h"
#include "numberformat.h"

#include <cmath>

namespace xlsx {
namespace {

void appendDigits(const DecimalForm &form, int from, int to, std::string &out)
{
    for (int i = from; i < to; ++i)
        out += form.digitAt(i);
}

// d.ddd… without an exponent; trailing zeros were already dropped.
void appendPlain(const DecimalForm &form, const Separators &separators, std::string &out)
{
    if (form.exponent >= 0) {
        appendDigits(form, 0, form.exponent + 1, out);
        if (form.count > form.exponent + 1) {
            appendUtf8(separators.decimal, out);
            appendDigits(form, form.exponent + 1, form.count, out);
        }
        return;
    }
    out += '0';
    appendUtf8(separators.decimal, out);
    out.append(std::size_t(-form.exponent - 1), '0');
    appendDigits(form, 0, form.count, out);
}

// d.ddddd then E, the exponent's sign and at least two digits; six significant
// digits, five when the exponent needs three.
void appendScientific(const DecimalForm &form, const Separators &separators, std::string &out)
{
    DecimalForm shown = form;
    roundToSignificant(shown, 6);
    if (shown.exponent >= 100 || shown.exponent <= -100) {
        shown = form;
        roundToSignificant(shown, 5);
    }
    out += shown.digits[0];
    if (shown.count > 1) {
        appendUtf8(separators.decimal, out);
        appendDigits(shown, 1, shown.count, out);
    }
    out += 'E';
    out += shown.exponent < 0 ? '-' : '+';
    const int exponent = std::abs(shown.exponent);
    if (exponent < 10)
        out += '0';
    out += std::to_string(exponent);
}

} // namespace

void formatGeneral(double value, const Separators &separators, std::string &out)
{
    if (!std::isfinite(value)) {
        out += "#NUM!";
        return;
    }
    const DecimalForm form = decimalForm(value);
    if (form.isZero()) {
        out += '0';
        return;
    }
    if (form.negative)
        out += '-';
    const int exponent = form.exponent;
    if (exponent >= 11 || exponent <= -10) {
        appendScientific(form, separators, out);
        return;
    }
    DecimalForm shown = form;
    if (exponent == 10) {
        roundToSignificant(shown, 11);
        if (shown.exponent > 10) { // 99999999999.5 carries into twelve digits
            appendScientific(form, separators, out);
            return;
        }
    } else if (exponent >= 0) {
        roundToSignificant(shown, 10);
    } else if (exponent >= -4) {
        roundToDecimals(shown, 9);
    } else if (form.count - 1 - exponent > 9) {
        appendScientific(form, separators, out);
        return;
    }
    appendPlain(shown, separators, out);
}

} // namespace xlsx
