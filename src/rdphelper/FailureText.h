#pragma once
// The sentences of the E record that ends a failed connection, as the
// engine protocol fixes them: the shared folder's own, and one for every
// other failure with FreeRDP's error name in its parenthesis (the
// application chooses what to tell the user from that name). At most
// kMaxFailureText bytes, never cut inside a UTF-8 sequence.

#include <cstddef>
#include <string>
#include <string_view>

namespace qmrdp {

inline constexpr std::size_t kMaxFailureText = 511;
inline constexpr const char *kSharedDriveFailure = "无法安全启用专用文件夹共享。请检查目录权限，或关闭共享后重连。";

// code: FreeRDP's name of its last error; empty gives "RDP".
std::string failure_text(std::string_view code);

} // namespace qmrdp
