#include "InputLine.h"

namespace qmrdp {

namespace {

// Reads spaces, then an unsigned decimal number no greater than limit.
bool read_number(std::string_view line, std::size_t &at, std::uint32_t limit, std::uint32_t &value)
{
    while (at < line.size() && line[at] == ' ')
        ++at;
    std::uint64_t number = 0;
    const std::size_t start = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        number = number * 10 + static_cast<std::uint64_t>(line[at] - '0');
        if (number > limit)
            return false;
        ++at;
    }
    if (at == start)
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

} // namespace

std::optional<InputLine> parse_input_line(std::string_view line)
{
    if (line.empty())
        return std::nullopt;
    InputLine input;
    std::uint32_t limits[3] = {0, 0, 0};
    int count = 0;
    switch (line[0]) {
    case 'K':
        input.kind = InputLine::Kind::Key;
        limits[0] = 511, limits[1] = 1, count = 2;
        break;
    case 'U':
        input.kind = InputLine::Kind::Unicode;
        limits[0] = 65535, limits[1] = 1, count = 2;
        break;
    case 'M':
        input.kind = InputLine::Kind::Mouse;
        limits[0] = limits[1] = limits[2] = 65535, count = 3;
        break;
    case 'V':
        input.kind = InputLine::Kind::View;
        limits[0] = 1, count = 1;
        break;
    default:
        return std::nullopt;
    }
    std::uint32_t *values[3] = {&input.first, &input.second, &input.third};
    std::size_t at = 1;
    for (int i = 0; i < count; ++i) {
        if (!read_number(line, at, limits[i], *values[i]))
            return std::nullopt;
    }
    return input;
}

} // namespace qmrdp
