// The model's texts, UTF-8 throughout, as Qt strings.
#pragma once

#include <QString>
#include <string>

namespace tessaloom::ui::qtbridge {

inline QString qt(const char* text) { return QString::fromUtf8(text); }
inline QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace tessaloom::ui::qtbridge
