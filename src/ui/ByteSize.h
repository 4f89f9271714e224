#pragma once
// The one way sizes are written, file sizes and memory alike: below 1024
// bytes "345 字节", above in binary units named as such ("1.5 KiB",
// "23.5 GiB", "120 MiB"), one decimal below 100 of a unit. The 2 MiB edit
// limit (2,097,152 bytes) reads "2.0 MiB", so a size beside it never uses
// another rule.

#include <QString>
#include <cstdint>

namespace ByteSize {

QString text(std::int64_t bytes);

} // namespace ByteSize
