// How every dialog reads a number a person typed: the C form always (2.5,
// -1e-3), and where the user's locale writes a decimal comma, that form as
// well (2,5). Group separators are not taken: "1.000,5" is refused rather
// than read as one thousand or as one.
#pragma once

#include <QString>

#include <optional>

// The finite number the text holds, blanks round it allowed; none otherwise.
std::optional<double> readNumber(const QString& text);
