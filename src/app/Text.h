#pragma once
// The program compares and searches texts without regard to letter case, as
// its framework's ordinary string operations do. Texts are UTF-8 bytes.
#include <QString>
#include <string>

namespace quillon::Text {

inline QString display(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline bool Same(const std::string& a, const std::string& b)
{
    return display(a).compare(display(b), Qt::CaseInsensitive) == 0;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return display(text).contains(display(part), Qt::CaseInsensitive);
}

} // namespace quillon::Text
