#include "FailureText.h"

namespace qmrdp {

namespace {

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

std::string failure_text(std::string_view code)
{
    std::string text = "远程桌面连接失败，请核对账号、证书和 RDP 端口（"
                       + std::string(code.empty() ? std::string_view("RDP") : code) + "）。";
    limit(text);
    return text;
}

} // namespace qmrdp
