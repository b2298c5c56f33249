#pragma once

#include <QString>
#include <optional>

// Reading the counts an operator types for a plot ("Store points", "Visible points", "Data
// depth"): whole numbers of 0 or more with the C prefixes ("0x10" is 16, "010" is 8). Anything
// else has no value, so a typo never silently removes a cap.
class RackNumberText
{
public:
    static std::optional<double> parseCount(const QString &text);
    // A count as the rack file and the prompts write it: every digit, never an exponent.
    static QString countText(double count);
};
