// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's texts (bytes, UTF-8 where they are text) as the toolkit shows them.
#include <QString>
#include <string>

namespace quillon::Text {

inline QString display(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace quillon::Text
