#include "ConnectLine.h"

#include "SharedFolder.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qmrdp {

namespace {

std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    const auto separator = [](char c) { return c == ' ' || c == '\r' || c == '\n'; };
    while (i < line.size()) {
        while (i < line.size() && separator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !separator(line[i]))
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

SecretText copy_text(std::string_view bytes)
{
    SecretText text(bytes.size());
    if (text.present()) {
        std::memcpy(text.data(), bytes.data(), bytes.size());
        text.set_size(bytes.size());
    }
    return text;
}

long read_port(std::string_view field)
{
    if (field.empty())
        return 0;
    const std::string digits(field);
    return std::strtol(digits.c_str(), nullptr, 10);
}

} // namespace

SecretText decode(std::string_view field)
{
    if (field == "-")
        return SecretText(0);
    if (field.empty() || field.size() > kMaxTextField || field.size() % 4 != 0)
        return {};
    std::size_t padding = 0;
    while (padding < field.size() && field[field.size() - 1 - padding] == '=')
        ++padding;
    // "=" only as the padding of the last group, as standard Base64 has it.
    if (padding > 2 || field.substr(0, field.size() - padding).find('=') != std::string_view::npos)
        return {};
    SecretText text(field.size() / 4 * 3);
    if (!text.present())
        return {};
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                                        reinterpret_cast<const unsigned char *>(field.data()),
                                        static_cast<int>(field.size()));
    if (decoded < 0 || static_cast<std::size_t>(decoded) <= padding)
        return {};
    const std::size_t length = static_cast<std::size_t>(decoded) - padding;
    if (std::memchr(text.data(), '\0', length) != nullptr)
        return {};
    text.set_size(length);
    return text;
}

std::expected<ConnectLine, ConnectLineError> parse_connect_line(std::string_view line)
{
    // A NUL would cut the line short for every C-string reader behind us.
    if (line.find('\0') != std::string_view::npos)
        return std::unexpected(ConnectLineError::Unusable);
    const std::vector<std::string_view> fields = split_fields(line);
    if (fields.empty() || fields[0] != "C")
        return std::unexpected(ConnectLineError::Unusable);
    const auto field = [&fields](std::size_t i) { return i < fields.size() ? fields[i] : std::string_view{}; };

    ConnectLine result;
    result.host = decode(field(1));
    result.port = read_port(field(2));
    result.user = decode(field(3));
    result.password = decode(field(4));
    if (fields.size() > 5) {
        result.share_path = decode(fields[5]);
        if (!result.share_path.present() || fields.size() > 6 || !share_path_valid(result.share_path.c_str()))
            return std::unexpected(ConnectLineError::SharedFolder);
    }
    if (!result.host.present() || result.host.size() == 0 || !result.user.present() || result.user.size() == 0
        || !result.password.present() || result.port < 1 || result.port > 65535)
        return std::unexpected(ConnectLineError::Unusable);
    return result;
}

UserName split_user(std::string_view user)
{
    const std::size_t slash = user.find('\\');
    if (slash == std::string_view::npos)
        return {SecretText(), copy_text(user)};
    return {copy_text(user.substr(0, slash)), copy_text(user.substr(slash + 1))};
}

} // namespace qmrdp
