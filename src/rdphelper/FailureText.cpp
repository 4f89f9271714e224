#include "FailureText.h"

namespace qmrdp {

namespace {

// An IPv6 address in brackets, so that its colons do not read as the port's.
std::string host_and_port(std::string_view host, unsigned port)
{
    std::string text = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
    return text + ":" + std::to_string(port);
}

// Cut to the limit at the start of a UTF-8 sequence.
void limit(std::string &text)
{
    if (text.size() <= kMaxFailureText)
        return;
    std::size_t end = kMaxFailureText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

} // namespace

std::string failure_text(FailureCause cause, std::string_view code, std::string_view host, unsigned port)
{
    const std::string detail = "（" + std::string(code.empty() ? std::string_view("RDP") : code) + "）";
    std::string text;
    switch (cause) {
    case FailureCause::Credentials:
        text = "Windows 拒绝了登录：用户名或密码错误" + detail + "。请核对账号和密码后重连。";
        break;
    case FailureCause::Unreachable:
        text = "无法连接 " + host_and_port(host, port) + detail + "。请检查地址、网络及 RDP 服务端口。";
        break;
    case FailureCause::Certificate:
        text = "远程证书未获信任，已停止连接" + detail + "。";
        break;
    case FailureCause::SharedDrive:
        text = "无法安全启用专用文件夹共享。请检查目录权限，或关闭共享后重连。";
        break;
    case FailureCause::Other:
        text = "远程桌面连接失败，请核对账号、证书和 RDP 端口" + detail + "。";
        break;
    }
    limit(text);
    return text;
}

} // namespace qmrdp
